import { describe, expect, it } from "vitest";
import { parseOscName } from "./output-settings";

describe("OSC parameter names", () => {
  it.each([
    ["HeartRateRmssd", "HeartRateRmssd"],
    ["  Worn_2 ", "Worn_2"],
    ["", null],
    ["Heart Rate", null],
    ["a/b", null],
    ["Hrv#", null],
    ["[x]", null],
    ["心率", null],
  ])("%j -> %j", (typed, name) => {
    expect(parseOscName(typed)).toBe(name);
  });
});
