import { describe, expect, it } from "vitest";
import { addBeats, beatsForSnapshot, MAX_BEATS, NO_BEATS, type Beat } from "./beat-window";
import type { HeartRateSample } from "./records";

const at = (timestamp_ms: number, rr_1024: number[]): HeartRateSample => ({ bpm: 70, timestamp_ms, rr_1024 });
const rr = (beats: readonly Beat[]) => beats.map((beat) => beat.rr_ms);

describe("the beats of the last 60 s", () => {
  it("a delta adds its RR in ms, oldest first, and the window drops beats older than 60 s", () => {
    let beats = addBeats(NO_BEATS, at(1_000, [1024, 512]));
    expect(beats).toEqual([
      { at_ms: 1_000, rr_ms: 1000 },
      { at_ms: 1_000, rr_ms: 500 },
    ]);
    beats = addBeats(beats, at(30_000, [800]));
    // A sample without RR still moves the window on.
    beats = addBeats(beats, at(61_000, []));
    expect(beats).toEqual([{ at_ms: 30_000, rr_ms: 781.25 }]);
  });

  it("values that are no interval are left out", () => {
    const odd = { bpm: 70, timestamp_ms: 1, rr_1024: [0, -5, "900", null, 1024] } as unknown as HeartRateSample;
    expect(rr(addBeats(NO_BEATS, odd))).toEqual([1000]);
    expect(addBeats(NO_BEATS, { bpm: 70, timestamp_ms: 1 })).toEqual([]);
  });

  it("keeps at most MAX_BEATS, the newest", () => {
    const flood = at(1, Array.from({ length: MAX_BEATS + 20 }, (_, i) => i + 1));
    const beats = addBeats(NO_BEATS, flood);
    expect(beats).toHaveLength(MAX_BEATS);
    expect(beats[0].rr_ms).toBeCloseTo((21 * 1000) / 1024);
  });

  it("a whole snapshot keeps what came before its oldest sample, takes its own once, and clears when empty", () => {
    let beats = addBeats(NO_BEATS, at(1_000, [1024]));
    beats = addBeats(beats, at(2_000, [512]));
    beats = addBeats(beats, at(3_000, [256]));
    // The core holds only the last samples; they overlap what the deltas brought.
    beats = beatsForSnapshot(beats, [at(2_000, [512]), at(3_000, [256])]);
    expect(rr(beats)).toEqual([1000, 500, 250]);
    expect(beatsForSnapshot(beats, [])).toEqual([]);
  });
});
