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

export function sampleDelta(sample: unknown, stale = false): SessionJson {
  return { type: "sample", sample, stale };
}
