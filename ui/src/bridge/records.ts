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
  // A watch or phone that puts its heart rate in its advertisements, with the last rate heard.
  broadcast_heart_rate?: boolean;
  broadcast_bpm?: number | null;
}

// What the sensor says of its skin contact: "unsupported" when it cannot tell.
export type SensorContact = "on" | "off" | "unsupported";

export interface HeartRateSample {
  bpm: number;
  timestamp_ms: number;
  device_id?: string | null;
  contact?: SensorContact;
  // The sensor's own count of energy spent, in kJ.
  energy_kj?: number | null;
  // RR intervals in 1/1024 s, oldest first.
  rr_1024?: number[];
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

// A field the core sends as null is left out, as the record's type has it.
export function readConnectionRecord(value: unknown): ConnectionStatePayload | null {
  if (!isObject(value) || typeof value.state !== "string") return null;
  const record: ConnectionStatePayload = { state: value.state };
  if (typeof value.device_id === "string") record.device_id = value.device_id;
  if (typeof value.message === "string") record.message = value.message;
  return record;
}

export function readContact(value: unknown): SensorContact | null {
  return value === "on" || value === "off" || value === "unsupported" ? value : null;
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

// Why the live variability figures have no value, or "available".
export type HrvState = "available" | "filling" | "too_many_artifacts" | "rr_do_not_add_up" | "no_rr";
const HRV_STATES: readonly string[] = ["available", "filling", "too_many_artifacts", "rr_do_not_add_up", "no_rr"];

// The variability of the last 60 s of beats; every figure is null without a value.
export interface HrvFigures {
  state: HrvState;
  beats: number;
  excluded_percent: number | null;
  rmssd_ms: number | null;
  sdnn_ms: number | null;
  pnn50_percent: number | null;
  mean_bpm: number | null;
}

export function readFiniteNumber(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) ? value : null;
}

export function readHrvFigures(value: unknown): HrvFigures | null {
  if (!isObject(value) || typeof value.state !== "string" || !HRV_STATES.includes(value.state)) return null;
  return {
    state: value.state as HrvState,
    beats: readFiniteNumber(value.beats) ?? 0,
    excluded_percent: readFiniteNumber(value.excluded_percent),
    rmssd_ms: readFiniteNumber(value.rmssd_ms),
    sdnn_ms: readFiniteNumber(value.sdnn_ms),
    pnn50_percent: readFiniteNumber(value.pnn50_percent),
    mean_bpm: readFiniteNumber(value.mean_bpm),
  };
}
