import { describe, expect, it } from "vitest";
import { STANDARD_FLOATING_SETTINGS, type FloatingSettings } from "../floating/floating-settings";
import {
  BACKGROUND_SWATCHES,
  TEXT_SWATCHES,
  isBackgroundSwatchActive,
  isCustomBackgroundColour,
  isCustomTextColour,
  isTextSwatchActive,
  isTransparentBackground,
  sliderFill,
  withBackgroundColour,
  withIconModuleToggled,
  withTextColour,
  withTransparentBackground,
} from "./editor-choices";

const base = STANDARD_FLOATING_SETTINGS;

function activeTextSwatches(settings: FloatingSettings) {
  return [...TEXT_SWATCHES.filter((colour) => isTextSwatchActive(settings, colour)), ...(isCustomTextColour(settings) ? ["custom"] : [])];
}

function activeBackgroundSwatches(settings: FloatingSettings) {
  return [
    ...(isTransparentBackground(settings) ? ["transparent"] : []),
    ...BACKGROUND_SWATCHES.filter((colour) => isBackgroundSwatchActive(settings, colour)),
    ...(isCustomBackgroundColour(settings) ? ["custom"] : []),
  ];
}

describe("swatch activity", () => {
  it.each<[string, Partial<FloatingSettings>, string[]]>([
    ["default white", {}, ["#ffffff"]],
    ["upper-case white marks the white swatch", { textColor: "#FFFFFF" }, ["#ffffff"]],
    ["mixed-case red", { textColor: "#FF2d3F" }, ["#ff2d3f"]],
    ["unlisted colour marks only custom", { textColor: "#123456" }, ["custom"]],
  ])("text: %s", (_name, change, expected) => {
    expect(activeTextSwatches({ ...base, ...change })).toEqual(expected);
  });

  it.each<[string, Partial<FloatingSettings>, string[]]>([
    ["default red gradient", {}, ["#ff2d3f"]],
    ["upper-case start colour", { backgroundStart: "#FFFFFF", backgroundMode: "solid" }, ["#ffffff"]],
    ["transparent hides every colour mark", { backgroundMode: "transparent" }, ["transparent"]],
    ["transparent with an unlisted colour", { backgroundMode: "transparent", backgroundStart: "#123456" }, ["transparent"]],
    ["unlisted colour marks only custom", { backgroundStart: "#123456" }, ["custom"]],
    ["a text-only swatch colour counts as custom", { backgroundStart: "#8e8e93" }, ["custom"]],
  ])("background: %s", (_name, change, expected) => {
    expect(activeBackgroundSwatches({ ...base, ...change })).toEqual(expected);
  });
});

describe("colour and icon changes", () => {
  it("sets every text colour at once", () => {
    expect(withTextColour(base, "#171717")).toMatchObject({
      textColor: "#171717",
      bpmColor: "#171717",
      iconColor: "#171717",
      unitColor: "#171717",
    });
  });

  it("turns a faded gradient into an opaque solid card, and transparency keeps the colour", () => {
    const solid = withBackgroundColour({ ...base, backgroundOpacity: 40 }, "#18a957");
    expect(solid).toMatchObject({ backgroundStart: "#18a957", backgroundEnd: "#18a957", backgroundMode: "solid", backgroundOpacity: 100 });
    const transparent = withTransparentBackground(solid);
    expect(transparent).toEqual({ ...solid, backgroundMode: "transparent" });
    expect(isBackgroundSwatchActive(withBackgroundColour(transparent, "#18a957"), "#18a957")).toBe(true);
  });

  it("switches the icon module off to none and back on to heart", () => {
    const off = withIconModuleToggled({ ...base, iconStyle: "bolt" });
    expect(off.iconStyle).toBe("none");
    expect(withIconModuleToggled(off).iconStyle).toBe("heart");
  });

  it.each([
    [10, 10, 64, 0],
    [64, 10, 64, 100],
    [37, 10, 64, 50],
    [200, 88, 190, 100],
    [0, 40, 104, 0],
  ])("fills %d within %d..%d to %d percent", (value, min, max, expected) => {
    expect(sliderFill(value, min, max)).toBe(expected);
  });
});
