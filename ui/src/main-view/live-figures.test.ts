import { describe, expect, it } from "vitest";
import type { HrvFigures } from "../bridge";
import { broadcastText, contactText, energyText, hrvText, pauseWords } from "./live-figures";

const NONE = { excluded_percent: null, rmssd_ms: null, sdnn_ms: null, pnn50_percent: null, mean_bpm: null };
const hrv = (patch: Partial<HrvFigures>): HrvFigures => ({ state: "filling", beats: 0, ...NONE, ...patch });

describe("the variability tile says the figure or why there is none", () => {
  it.each<[string, HrvFigures | null, string, string]>([
    ["available", hrv({ state: "available", beats: 64, excluded_percent: 1.6, rmssd_ms: 42.3 }), "42.3 ms", "64 拍，剔除 1.6%"],
    ["a whole figure keeps its tenth", hrv({ state: "available", beats: 58, excluded_percent: 0, rmssd_ms: 40 }), "40.0 ms", "58 拍，剔除 0%"],
    ["filling", hrv({ beats: 12 }), "--", "正在收集心跳 (12/30)"],
    ["too many artifacts", hrv({ state: "too_many_artifacts", beats: 40, excluded_percent: 27.46 }), "--", "伪差过多 (27.5%)"],
    ["RR that do not add up", hrv({ state: "rr_do_not_add_up", beats: 40 }), "--", "RR 间期不可靠"],
    ["a sensor without RR", hrv({ state: "no_rr" }), "--", "该传感器不发送 RR 间期"],
    ["before any sample", null, "--", "等待数据"],
    ["available without its figure", hrv({ state: "available", beats: 40 }), "--", "等待数据"],
  ])("%s", (_name, figures, value, note) => {
    expect(hrvText(figures)).toEqual({ value, note });
  });
});

describe("the stream's other texts", () => {
  it("off the skin outranks a silence, and either takes the readout off live", () => {
    expect([pauseWords(false, true), pauseWords(true, true), pauseWords(false, false), pauseWords(true, false)]).toEqual([
      null,
      "等待数据",
      "未佩戴",
      "未佩戴",
    ]);
  });

  it("energy in kJ and kcal, contact, and the broadcast badge", () => {
    expect([energyText(null), energyText(0), energyText(125.6)]).toEqual([null, "0 kJ · 0 kcal", "126 kJ · 30 kcal"]);
    expect([contactText("on"), contactText("off"), contactText("unsupported"), contactText(null)]).toEqual([
      "已佩戴",
      "未佩戴",
      "传感器不检测佩戴",
      "--",
    ]);
    const device = { id: "a", broadcast_heart_rate: true };
    expect([
      broadcastText({ ...device, broadcast_bpm: 88 }),
      broadcastText({ ...device, broadcast_bpm: null }),
      broadcastText({ id: "b", broadcast_bpm: 88 }),
    ]).toEqual(["广播 88 BPM", "广播", null]);
  });
});
