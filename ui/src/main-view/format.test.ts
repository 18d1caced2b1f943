import { describe, expect, it } from "vitest";
import { ageText, deviceLine, deviceName, signalLabel } from "./format";

describe("device texts", () => {
  it.each([
    [null, "未知"],
    [-40, "强"],
    [-54, "强"],
    [-55, "中"],
    [-69, "中"],
    [-70, "弱"],
    [-90, "弱"],
  ])("rssi %s reads %s", (rssi, label) => expect(signalLabel(rssi)).toBe(label));

  it.each([
    [0, "刚刚"],
    [1_400, "刚刚"],
    [1_499, "刚刚"],
    [1_500, "2s 前"],
    [12_000, "12s 前"],
    [-5_000, "刚刚"],
  ])("%i ms ago reads %s", (elapsed, text) => expect(ageText(100_000 - elapsed, 100_000)).toBe(text));

  it("names and lines for devices with missing fields", () => {
    expect(deviceName(null)).toBe("未连接设备");
    expect(deviceName({ id: "a", name: null })).toBe("未命名设备");
    expect(deviceName({ id: "a", name: "" })).toBe("未命名设备");
    expect(deviceName({ id: "a", name: "Polar H10" })).toBe("Polar H10");
    expect(deviceLine({ id: "a", rssi: null, last_seen_ms: 9_000 }, 10_000)).toBe("-- dBm · 未知 · 刚刚");
    expect(deviceLine({ id: "a", rssi: -61, last_seen_ms: 0 }, 12_000)).toBe("-61 dBm · 中 · 12s 前");
  });
});
