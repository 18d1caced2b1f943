import { describe, expect, it } from "vitest";
import { MINI_FLOATING_SETTINGS, normalizeFloatingSettings } from "../floating/floating-settings";
import { queryOverrides, sourceStyle } from "./style-overrides";

describe("browser source style", () => {
  const appStyle = normalizeFloatingSettings({ backgroundStart: "#112233", fontSize: 50 });

  it("is the app's style when the address sets nothing", () => {
    expect(sourceStyle(appStyle, "")).toEqual(appStyle);
    expect(sourceStyle(undefined, "")).toEqual(normalizeFloatingSettings({}));
  });

  it.each([
    ["?fontSize=60", { fontSize: 60 }],
    ["?fontSize=999", { fontSize: 64 }],
    ["?fontSize=big", { fontSize: 50 }],
    ["?bpmColor=ffcc00", { bpmColor: "#ffcc00" }],
    ["?bpmColor=%23ffcc00", { bpmColor: "#ffcc00" }],
    ["?bpmColor=red", { bpmColor: "#ffffff" }],
    ["?showStatus=0&showUnit=false", { showStatus: false, showUnit: false }],
    ["?showStatus=maybe", { showStatus: true }],
    ["?backgroundMode=transparent", { backgroundMode: "transparent" }],
    ["?template=wide", { template: "standard", fontSize: 50 }],
  ])("%s overrides one source", (search, expected) => {
    expect(sourceStyle(appStyle, search)).toMatchObject(expected);
  });

  it("starts another template from that template's preset, then applies the rest", () => {
    const style = sourceStyle(appStyle, "?template=mini&iconStyle=bolt");
    expect(style).toEqual({ ...MINI_FLOATING_SETTINGS, iconStyle: "bolt" });
  });

  it("ignores keys that are not style keys", () => {
    expect(queryOverrides("?obs=1&fontSize=40")).toEqual({ fontSize: 40 });
  });
});
