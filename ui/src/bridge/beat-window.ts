import type { HeartRateSample } from "./records";

// The beat-to-beat line shows this span of beats, and never more than MAX_BEATS of them (a
// minute at 300 bpm), whatever the samples claim.
export const BEAT_WINDOW_MS = 60_000;
export const MAX_BEATS = 300;

export interface Beat {
  // When the sample that carried it arrived.
  at_ms: number;
  rr_ms: number;
}

export const NO_BEATS: readonly Beat[] = [];

function beatsOf(sample: HeartRateSample): Beat[] {
  if (!Array.isArray(sample.rr_1024)) return [];
  return sample.rr_1024
    .filter((raw) => typeof raw === "number" && Number.isFinite(raw) && raw > 0)
    .map((raw) => ({ at_ms: sample.timestamp_ms, rr_ms: (raw * 1000) / 1024 }));
}

// The beats of the last BEAT_WINDOW_MS up to `newestMs`, at most MAX_BEATS of them.
function recent(beats: readonly Beat[], newestMs: number): readonly Beat[] {
  const from = newestMs - BEAT_WINDOW_MS;
  let start = 0;
  while (start < beats.length && beats[start].at_ms <= from) start += 1;
  start = Math.max(start, beats.length - MAX_BEATS);
  return start === 0 ? beats : beats.slice(start);
}

// A sample delta: its beats join the line and the window moves on to its time.
export function addBeats(beats: readonly Beat[], sample: HeartRateSample): readonly Beat[] {
  const added = beatsOf(sample);
  return recent(added.length > 0 ? [...beats, ...added] : beats, sample.timestamp_ms);
}

// A whole snapshot holds only the last samples: the line keeps its beats from before the
// snapshot's oldest sample and takes the samples' own after them. No samples, no line.
export function beatsForSnapshot(beats: readonly Beat[], samples: readonly HeartRateSample[]): readonly Beat[] {
  if (samples.length === 0) return NO_BEATS;
  const first = samples[0].timestamp_ms;
  const kept = beats.filter((beat) => beat.at_ms < first);
  return recent([...kept, ...samples.flatMap(beatsOf)], samples[samples.length - 1].timestamp_ms);
}
