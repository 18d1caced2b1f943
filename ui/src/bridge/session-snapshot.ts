import { EVENTS, type EventName } from "./event-names";
import type { Unsubscribe } from "./events";
import {
  readConnectionRecord,
  readDeviceList,
  readFiniteNumber,
  readHrvFigures,
  readRecord,
  readSample,
  type BatteryLevelPayload,
  type BleDevice,
  type ConnectionStatePayload,
  type DeviceInfoPayload,
  type HeartRateSample,
  type HrvFigures,
} from "./records";

// The trend the core keeps, and the page with it.
export const MAX_SAMPLES = 60;
export const NO_ERROR = "暂无错误";

// What the core says of the stream with every snapshot and every sample delta.
export interface StreamState {
  // Live, but the sensor has been silent too long.
  stale: boolean;
  // False while the last sample says the sensor is off the skin.
  worn: boolean;
  // The last 60 s of beats' variability; null before any sample.
  hrv: HrvFigures | null;
  // Energy spent since the stream began, by the sensor's own count.
  energySessionKj: number | null;
}

// The core's monitoring session as the pages read it: whole on "session://snapshot" and from
// `get_session_snapshot`, or one new sample at a time in between.
export interface SessionSnapshot extends StreamState {
  connection: ConnectionStatePayload;
  // The device of the connection, being reached, live or lost.
  device: BleDevice | null;
  // Oldest first; the last is the current sample.
  samples: HeartRateSample[];
  devices: BleDevice[];
  // What the scan card says of the start search or "持续重连" while one runs.
  startSearch: string | null;
  keepTrying: boolean;
  battery: BatteryLevelPayload | null;
  deviceInfo: DeviceInfoPayload | null;
  lastError: string;
}

export const IDLE_SESSION: SessionSnapshot = {
  connection: { state: "Idle" },
  device: null,
  samples: [],
  stale: false,
  worn: true,
  hrv: null,
  energySessionKj: null,
  devices: [],
  startSearch: null,
  keepTrying: false,
  battery: null,
  deviceInfo: null,
  lastError: NO_ERROR,
};

export type SessionPayload =
  | { type: "snapshot"; snapshot: SessionSnapshot }
  | { type: "sample"; sample: HeartRateSample; stream: StreamState };

function field(value: unknown, key: string): unknown {
  return typeof value === "object" && value !== null ? (value as Record<string, unknown>)[key] : undefined;
}

function readSamples(value: unknown): HeartRateSample[] {
  if (!Array.isArray(value)) return [];
  const samples = value.map(readSample).filter((sample): sample is HeartRateSample => sample !== null);
  return samples.slice(-MAX_SAMPLES);
}

function readText(value: unknown): string | null {
  return typeof value === "string" ? value : null;
}

function readStream(value: unknown): StreamState {
  return {
    stale: field(value, "stale") === true,
    worn: field(value, "worn") !== false,
    hrv: readHrvFigures(field(value, "hrv")),
    energySessionKj: readFiniteNumber(field(value, "energy_kj_session")),
  };
}

// What the core published, or null for anything else: one odd payload never breaks the view.
export function readSessionPayload(value: unknown): SessionPayload | null {
  const type = field(value, "type");
  if (type === "sample") {
    const sample = readSample(field(value, "sample"));
    return sample ? { type, sample, stream: readStream(value) } : null;
  }
  const connection = readConnectionRecord(field(value, "connection"));
  if (type !== "snapshot" || !connection) return null;
  const device = readRecord<BleDevice>(field(value, "device"));
  return {
    type,
    snapshot: {
      connection,
      device: typeof device?.id === "string" ? device : null,
      samples: readSamples(field(value, "samples")),
      ...readStream(value),
      devices: readDeviceList(field(value, "devices")) ?? [],
      startSearch: readText(field(value, "start_search")),
      keepTrying: field(value, "keep_trying") === true,
      battery: readRecord<BatteryLevelPayload>(field(value, "battery")),
      deviceInfo: readRecord<DeviceInfoPayload>(field(value, "device_info")),
      lastError: readText(field(value, "last_error")) ?? NO_ERROR,
    },
  };
}

function sameHrv(a: HrvFigures | null, b: HrvFigures | null): boolean {
  if (a === null || b === null) return a === b;
  return (Object.keys(a) as Array<keyof HrvFigures>).every((key) => a[key] === b[key]);
}

// A sample delta: the new sample joins the trend, the oldest leaving past MAX_SAMPLES. Figures
// that did not change keep their object, so views of them need not draw again.
export function appendSample(session: SessionSnapshot, sample: HeartRateSample, stream: StreamState): SessionSnapshot {
  const kept = session.samples.length >= MAX_SAMPLES ? session.samples.slice(1 - MAX_SAMPLES) : session.samples;
  const hrv = sameHrv(session.hrv, stream.hrv) ? session.hrv : stream.hrv;
  return { ...session, ...stream, hrv, samples: [...kept, sample] };
}

export interface SessionSource {
  invoke<T>(command: string, args?: Record<string, unknown>): Promise<T>;
  listen<T>(event: EventName, handler: (payload: T) => void): Unsubscribe;
}

// Follows the core's session: listens first, then asks for the whole snapshot. A snapshot event
// that arrives before the answer is newer than it, so the answer is dropped; samples that came
// before the answer are added to it unless it holds them already. `onSnapshot` is also told the
// sample a delta added (null for a whole snapshot). `onFailure` hears a failed ask.
export function followSession(
  source: SessionSource,
  onSnapshot: (session: SessionSnapshot, added: HeartRateSample | null) => void,
  onFailure: (error: unknown) => void = () => undefined,
): Unsubscribe {
  let session: SessionSnapshot | null = null;
  let active = true;
  const early: Array<{ sample: HeartRateSample; stream: StreamState }> = [];
  const release = source.listen<unknown>(EVENTS.sessionSnapshot, (payload) => {
    const read = readSessionPayload(payload);
    if (!read) return;
    if (read.type === "snapshot") session = read.snapshot;
    else if (session) session = appendSample(session, read.sample, read.stream);
    else return void early.push(read);
    onSnapshot(session, read.type === "sample" ? read.sample : null);
  });
  source.invoke<unknown>("get_session_snapshot", {}).then(
    (reply) => {
      const read = readSessionPayload(reply);
      if (!active || session || read?.type !== "snapshot") return;
      const newest = read.snapshot.samples.at(-1)?.timestamp_ms ?? -Infinity;
      let next = read.snapshot;
      for (const { sample, stream } of early) {
        if (sample.timestamp_ms > newest) next = appendSample(next, sample, stream);
      }
      session = next;
      onSnapshot(session, null);
    },
    (error: unknown) => {
      if (active) onFailure(error);
    },
  );
  return () => {
    active = false;
    release();
  };
}
