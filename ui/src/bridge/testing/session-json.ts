// The core's session snapshot as it is sent (snake_case, absent values null), for fakes of the
// core in unit and view tests. `patch` replaces top-level keys.
export type SessionJson = Record<string, unknown>;

export function sessionJson(patch: SessionJson = {}): SessionJson {
  const samples = Array.isArray(patch.samples) ? patch.samples : [];
  return {
    type: "snapshot",
    connection: { state: "Idle", device_id: null, message: null },
    device: null,
    last_sample: samples.at(-1) ?? null,
    last_sample_age_ms: samples.length > 0 ? 0 : null,
    stale: false,
    worn: true,
    hrv: null,
    energy_kj_session: null,
    samples,
    devices: [],
    start_search: null,
    keep_trying: false,
    reconnection: null,
    battery: null,
    device_info: null,
    last_error: "暂无错误",
    ...patch,
  };
}

// The stream's state a delta carries besides its sample.
export const STREAM_KEYS = ["stale", "worn", "hrv", "energy_kj_session"] as const;

export function sampleDelta(sample: unknown, stream: SessionJson = {}): SessionJson {
  return { type: "sample", sample, stale: false, worn: true, hrv: null, energy_kj_session: null, ...stream };
}
