// The records the core sends, as the page reads them. Every key may be missing or null: the
// views show placeholders instead of trusting the core's payloads blindly.

export interface BleDevice {
  id: string;
  name?: string | null;
  rssi?: number | null;
  has_heart_rate_service?: boolean;
  is_connected?: boolean;
  last_seen_ms?: number | null;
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
