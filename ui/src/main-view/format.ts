import type { BleDevice, ConnectionStatePayload } from "../bridge";
import { RECONNECT_GAVE_UP } from "../bridge/monitor-state";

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

export function deviceLine(device: BleDevice, nowMs?: number): string {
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

// The failure the scan card shows, or null: a failed scan, stop or connect (the core's text) and
// the page's own record of a reconnection that gave up. It stays until the next scan or connect
// replaces the record.
export function failureNotice(connection: ConnectionStatePayload): string | null {
  const failed =
    connection.state === "Failed" ||
    (connection.state === "Disconnected" && connection.message === RECONNECT_GAVE_UP);
  return failed && connection.message ? connection.message : null;
}
