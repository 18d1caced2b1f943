import { describe, expect, it } from "vitest";
import { cardBackground } from "./card-style";
import { STANDARD_FLOATING_SETTINGS, type FloatingSettings } from "./floating-settings";

describe("cardBackground", () => {
  it.each<[string, Partial<FloatingSettings>, string]>([
    ["standard gradient", {}, "linear-gradient(135deg, rgba(255, 45, 63, 1), rgba(185, 24, 43, 1))"],
    ["solid uses the start colour", { backgroundMode: "solid", backgroundStart: "#00FF80" }, "rgba(0, 255, 128, 1)"],
    ["opacity becomes alpha", { backgroundMode: "solid", backgroundOpacity: 35 }, "rgba(255, 45, 63, 0.35)"],
    ["opacity 0 keeps a gradient, fully clear", { backgroundOpacity: 0 }, "linear-gradient(135deg, rgba(255, 45, 63, 0), rgba(185, 24, 43, 0))"],
    ["transparent ignores opacity", { backgroundMode: "transparent", backgroundOpacity: 50 }, "none"],
  ])("%s", (_name, change, expected) => {
    expect(cardBackground({ ...STANDARD_FLOATING_SETTINGS, ...change })).toBe(expected);
  });
});
