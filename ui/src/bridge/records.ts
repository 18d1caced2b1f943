// The records the core sends, as the page reads them. Every key may be missing or null: the
// views show placeholders instead of trusting the core's payloads blindly.

export interface BleDevice {
  id: string;
  name?: string | null;
  rssi?: number | null;
  has_heart_rate_service?: boolean;
  is_connected?: boolean;
  last_seen_ms?: number | null;
  // False for a sensor the system only remembers: not heard in the current scan.
  in_range?: boolean;
}

export interface HeartRateSample {
  bpm: number;
  timestamp_ms: number;
  device_id?: string | null;
}

export type ConnectionStateName =
  | "Idle"
  | "Scanning"
  | "Connecting"
  | "Subscribed"
  | "Disconnected"
  | "Failed";

export interface ConnectionStatePayload {
  state: ConnectionStateName | string;
  device_id?: string | null;
  message?: string | null;
}

export interface DeviceInfoPayload {
  sensor_location?: string | null;
  manufacturer?: string | null;
  model?: string | null;
  firmware?: string | null;
}

export interface BatteryLevelPayload {
  level?: number | null;
}

// Readers for what the core sends or returns: anything that is not the expected shape is null
// (or an empty list), so one odd payload never breaks later updates.
function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function readConnectionRecord(value: unknown): ConnectionStatePayload | null {
  return isObject(value) && typeof value.state === "string" ? (value as unknown as ConnectionStatePayload) : null;
}

export function readSample(value: unknown): HeartRateSample | null {
  return isObject(value) && typeof value.bpm === "number" ? (value as unknown as HeartRateSample) : null;
}

export function readDeviceList(value: unknown): BleDevice[] | null {
  if (!Array.isArray(value)) return null;
  return value.filter((entry): entry is BleDevice => isObject(entry) && typeof entry.id === "string");
}

export function readRecord<T extends object>(value: unknown): T | null {
  return isObject(value) ? (value as T) : null;
}
