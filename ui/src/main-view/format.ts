import type { BleDevice, ConnectionStatePayload } from "../bridge";
import { RECONNECT_GAVE_UP, SCAN_FINISHED } from "../bridge/monitor-state";

export const APP_VERSION: string = __APP_VERSION__;

// Text a sensor chose (its name, its device information) is shown at most this many characters
// long: a 248-byte name must not stretch a row. Control characters are not shown at all.
export const MOST_SHOWN_CHARACTERS = 40;

export function shownText(text: string): string {
  const characters = Array.from(text.replace(/[\u0000-\u001f\u007f-\u009f]/g, ""));
  if (characters.length <= MOST_SHOWN_CHARACTERS) return characters.join("");
  return `${characters.slice(0, MOST_SHOWN_CHARACTERS - 1).join("")}…`;
}

export function deviceName(device: BleDevice | null | undefined): string {
  if (!device) return "未连接设备";
  return shownText(device.name ?? "") || "未命名设备";
}

export function signalLabel(rssi: number | null | undefined): string {
  if (rssi === null || rssi === undefined) return "未知";
  if (rssi > -55) return "强";
  if (rssi > -70) return "中";
  return "弱";
}

// Whole seconds since `timeMs`, halves rounded up; recomputed only when the view redraws.
export function ageText(timeMs: number | null | undefined, nowMs: number = Date.now()): string {
  if (timeMs === null || timeMs === undefined) return "--";
  const seconds = Math.max(0, Math.round((nowMs - timeMs) / 1000));
  return seconds <= 1 ? "刚刚" : `${seconds}s 前`;
}

export const OUT_OF_RANGE = "不在范围内 · 未检测到信号";

export function deviceLine(device: BleDevice, nowMs?: number): string {
  // The system's time stamp of a remembered sensor is fresh, and says nothing about it.
  if (device.in_range === false) return OUT_OF_RANGE;
  const rssi = device.rssi === null || device.rssi === undefined ? "--" : String(device.rssi);
  return `${rssi} dBm · ${signalLabel(device.rssi)} · ${ageText(device.last_seen_ms, nowMs)}`;
}

export function timeOfDay(timeMs: number): string {
  const date = new Date(timeMs);
  const two = (n: number) => String(n).padStart(2, "0");
  return `${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}`;
}

export function textOrPlaceholder(value: string | null | undefined): string {
  return shownText(value ?? "") || "--";
}

export const NOTHING_FOUND_HINT =
  "未找到心率设备。手表或手机需开启心率广播（运动模式或心率广播模式），心率带需佩戴好后才会被发现。";

// The hint after a scan that ran to its end and heard no heart-rate sensor, else null.
export function nothingFoundHint(connection: ConnectionStatePayload, devices: BleDevice[]): string | null {
  const finished = connection.state === "Idle" && connection.message === SCAN_FINISHED;
  const heardOne = devices.some((device) => device.in_range !== false);
  return finished && !heardOne ? NOTHING_FOUND_HINT : null;
}

// The failure the scan card shows, or null: a failed scan, stop or connect (the core's text) and
// the page's own record of a reconnection that gave up. It stays until the next scan or connect
// replaces the record.
export function failureNotice(connection: ConnectionStatePayload): string | null {
  const failed =
    connection.state === "Failed" ||
    (connection.state === "Disconnected" && connection.message === RECONNECT_GAVE_UP);
  return failed && connection.message ? connection.message : null;
}
