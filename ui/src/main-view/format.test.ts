import { describe, expect, it } from "vitest";
import {
  MOST_SHOWN_CHARACTERS,
  NOTHING_FOUND_HINT,
  ageText,
  deviceLine,
  deviceName,
  failureNotice,
  nothingFoundHint,
  signalLabel,
  textOrPlaceholder,
} from "./format";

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
    expect(deviceLine({ id: "a", rssi: -61, last_seen_ms: 0, in_range: true }, 12_000)).toBe("-61 dBm · 中 · 12s 前");
    expect(deviceLine({ id: "a", rssi: null, last_seen_ms: 12_000, in_range: false }, 12_000)).toBe(
      "不在范围内 · 未检测到信号",
    );
  });

  it("shows what a sensor chose as short plain text", () => {
    const long = "心".repeat(82) + "HR"; // 248 bytes of UTF-8
    expect(deviceName({ id: "a", name: long })).toBe(`${"心".repeat(MOST_SHOWN_CHARACTERS - 1)}…`);
    expect(deviceName({ id: "a", name: "\u001b]0;x\u0007Polar\u009b2J\r\n" })).toBe("]0;xPolar2J");
    expect(deviceName({ id: "a", name: "\u001b\u0007" })).toBe("未命名设备");
    expect(textOrPlaceholder("A".repeat(248))).toHaveLength(MOST_SHOWN_CHARACTERS);
    expect(textOrPlaceholder("\u0000")).toBe("--");
    expect(textOrPlaceholder("<b>Polar</b> 😀")).toBe("<b>Polar</b> 😀");
  });
});

describe("failure notice", () => {
  it.each([
    [{ state: "Failed", message: "未找到蓝牙适配器" }, "未找到蓝牙适配器"],
    [{ state: "Failed", device_id: "a", message: "连接失败: timed out" }, "连接失败: timed out"],
    [{ state: "Disconnected", device_id: "a", message: "Auto reconnect failed, waiting for manual action" }, "Auto reconnect failed, waiting for manual action"],
    [{ state: "Disconnected", message: "用户手动断开" }, null],
    [{ state: "Disconnected", device_id: "a", message: "设备连接已断开" }, null],
    [{ state: "Failed" }, null],
    [{ state: "Idle", message: "扫描已停止" }, null],
    [{ state: "Connecting", device_id: "a", message: "准备连接" }, null],
  ])("%o shows %s", (connection, text) => expect(failureNotice(connection)).toBe(text));
});

describe("nothing-found hint", () => {
  const finished = { state: "Idle", message: "扫描已完成。" };
  const near = { id: "a", rssi: -60 };
  const remembered = { id: "b", rssi: null, in_range: false };
  it.each([
    ["a finished scan that heard nothing", finished, [], NOTHING_FOUND_HINT],
    ["a finished scan with only remembered sensors", finished, [remembered], NOTHING_FOUND_HINT],
    ["a finished scan that heard one", finished, [remembered, near], null],
    ["a scan still running", { state: "Scanning", message: "正在扫描 Heart Rate Service" }, [], null],
    ["a scan the user stopped", { state: "Idle", message: "扫描已停止" }, [], null],
    ["a failed scan", { state: "Failed", message: "启动扫描失败: x" }, [], null],
  ])("%s", (_what, connection, devices, hint) => {
    expect(nothingFoundHint(connection, devices)).toBe(hint);
  });
});
