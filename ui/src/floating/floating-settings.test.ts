import { beforeEach, describe, expect, it } from "vitest";
import {
  FLOATING_SETTINGS_KEY,
  FLOATING_TEMPLATE_KEY,
  MINI_FLOATING_SETTINGS,
  STANDARD_FLOATING_SETTINGS,
  loadFloatingSettings,
  normalizeFloatingSettings,
  saveFloatingSettings,
} from "./floating-settings";

describe("normalizeFloatingSettings", () => {
  it.each([
    ["null", null],
    ["a text", "mini"],
    ["a number", 44],
  ])("treats %s as an empty record", (_name, value) => {
    expect(normalizeFloatingSettings(value)).toEqual(STANDARD_FLOATING_SETTINGS);
  });

  it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    ["too large a number is clamped", { fontSize: 100 }, { fontSize: 64 }],
    ["a fraction is rounded then clamped", { fontSize: 10.4 }, { fontSize: 18 }],
    ["a half rounds upwards", { fontWeight: 949.5, radius: 12.5 }, { fontWeight: 950, radius: 13 }],
    ["a negative half rounds upwards", { backgroundOpacity: -0.5 }, { backgroundOpacity: 0 }],
    ["below range", { backgroundWidth: 10, backgroundHeight: -5, iconSize: 2 }, { backgroundWidth: 88, backgroundHeight: 40, iconSize: 10 }],
    ["infinity clamps", { radius: Infinity }, { radius: 36 }],
    ["a numeric text is refused", { fontSize: "44", radius: "5" }, { fontSize: 44, radius: 18 }],
    ["NaN and null are refused", { fontWeight: NaN, iconSize: null }, { fontWeight: 900, iconSize: 24 }],
    ["mini template keeps standard replacements", { template: "mini", fontSize: "x" }, { template: "mini", fontSize: 44 }],
    ["unknown template", { template: "Mini" }, { template: "standard" }],
    ["unknown mode and icon", { backgroundMode: "image", iconStyle: "star" }, { backgroundMode: "gradient", iconStyle: "none" }],
    ["colour case is preserved", { backgroundStart: "#AbCdEf" }, { backgroundStart: "#AbCdEf", backgroundEnd: "#AbCdEf" }],
    ["colour name end falls back to start", { backgroundStart: "#00ff00", backgroundEnd: "red" }, { backgroundStart: "#00ff00", backgroundEnd: "#00ff00" }],
    ["invalid start and end", { backgroundStart: "#fff", backgroundEnd: "#ff2d3f00" }, { backgroundStart: "#ff2d3f", backgroundEnd: "#b9182b" }],
    ["three-digit text colour", { textColor: "#000" }, { textColor: "#ffffff" }],
    [
      "derived colours follow the text colour",
      { textColor: "#000000" },
      { textColor: "#000000", iconColor: "#000000", bpmColor: "#000000", unitColor: "#000000" },
    ],
    [
      "a valid derived colour is kept",
      { textColor: "#000000", bpmColor: "#123456", unitColor: "blue" },
      { textColor: "#000000", iconColor: "#000000", bpmColor: "#123456", unitColor: "#000000" },
    ],
    ["unitSize is always 13", { unitSize: 20 }, { unitSize: 13 }],
    ["non-boolean switches become true", { showStatus: "false", showUnit: 0, showHeartRate: false }, { showHeartRate: false }],
  ])("%s", (_name, candidate, expected) => {
    expect(normalizeFloatingSettings(candidate)).toEqual({ ...STANDARD_FLOATING_SETTINGS, ...expected });
  });

  it("drops unknown keys and writes the fields in table order", () => {
    const result = normalizeFloatingSettings({ extra: 1, ...MINI_FLOATING_SETTINGS });
    expect(result).toEqual(MINI_FLOATING_SETTINGS);
    expect(Object.keys(result)).toEqual(Object.keys(STANDARD_FLOATING_SETTINGS));
    expect(Object.keys(result)).toHaveLength(20);
  });
});

describe("loading and saving", () => {
  beforeEach(() => localStorage.clear());

  it("gives the standard record for empty storage", () => {
    expect(loadFloatingSettings()).toEqual(STANDARD_FLOATING_SETTINGS);
  });

  it("removes corrupt JSON and falls back to the template key", () => {
    localStorage.setItem(FLOATING_SETTINGS_KEY, "{not json");
    localStorage.setItem(FLOATING_TEMPLATE_KEY, "mini");
    expect(loadFloatingSettings()).toEqual({ ...STANDARD_FLOATING_SETTINGS, template: "mini" });
    expect(localStorage.getItem(FLOATING_SETTINGS_KEY)).toBeNull();
  });

  it("normalizes a valid stored record", () => {
    localStorage.setItem(FLOATING_SETTINGS_KEY, JSON.stringify({ ...MINI_FLOATING_SETTINGS, fontSize: 100 }));
    localStorage.setItem(FLOATING_TEMPLATE_KEY, "standard");
    expect(loadFloatingSettings()).toEqual({ ...MINI_FLOATING_SETTINGS, fontSize: 64 });
  });

  it("saves the normalized record under both keys", () => {
    const saved = saveFloatingSettings({ ...MINI_FLOATING_SETTINGS, radius: 99, junk: true });
    expect(saved).toEqual({ ...MINI_FLOATING_SETTINGS, radius: 36 });
    expect(localStorage.getItem(FLOATING_SETTINGS_KEY)).toBe(JSON.stringify(saved));
    expect(localStorage.getItem(FLOATING_TEMPLATE_KEY)).toBe("mini");
    expect(loadFloatingSettings()).toEqual(saved);
  });
});

describe("storage that refuses", () => {
  const refusing = {
    getItem: () => {
      throw new DOMException("denied", "SecurityError");
    },
    setItem: () => {
      throw new DOMException("full", "QuotaExceededError");
    },
    removeItem: () => {
      throw new DOMException("denied", "SecurityError");
    },
  } as unknown as Storage;

  it("loads the defaults and saves without throwing", () => {
    expect(loadFloatingSettings(refusing)).toEqual(STANDARD_FLOATING_SETTINGS);
    expect(saveFloatingSettings({ ...MINI_FLOATING_SETTINGS, radius: 99 }, refusing)).toEqual({
      ...MINI_FLOATING_SETTINGS,
      radius: 36,
    });
  });

  it("a corrupt record it cannot remove still falls back to the template key", () => {
    const stuck = { ...refusing, getItem: (key: string) => (key === FLOATING_SETTINGS_KEY ? "{" : "mini") } as Storage;
    expect(loadFloatingSettings(stuck)).toEqual({ ...STANDARD_FLOATING_SETTINGS, template: "mini" });
  });
});
