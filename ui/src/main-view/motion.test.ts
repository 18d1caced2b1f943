import { describe, expect, it } from "vitest";
import { breathKeyframes } from "./motion";

describe("breathKeyframes", () => {
  it("swells from rest to the peak at half the cycle and back, along a sinusoidal ease", () => {
    const depths = breathKeyframes({ duration: 1.9, poses: 8, at: (depth) => ({ opacity: depth }) }).map(
      (frame) => frame.opacity as number,
    );
    expect(depths).toHaveLength(9);
    const expected = [0, 0.1464, 0.5, 0.8536, 1, 0.8536, 0.5, 0.1464, 0];
    depths.forEach((depth, k) => expect(depth).toBeCloseTo(expected[k], 4));
  });
});
