// The overlay's style record: its presets, the repair of any stored or edited value, and storage.

export type FloatingTemplate = "standard" | "mini";
export type FloatingBackgroundMode = "gradient" | "solid" | "transparent";
export type FloatingIconStyle = "none" | "heart" | "activity" | "bolt" | "dot";

export interface FloatingSettings {
  template: FloatingTemplate;
  fontSize: number;
  fontWeight: number;
  radius: number;
  backgroundWidth: number;
  backgroundHeight: number;
  backgroundStart: string;
  backgroundEnd: string;
  backgroundMode: FloatingBackgroundMode;
  backgroundOpacity: number;
  textColor: string;
  iconStyle: FloatingIconStyle;
  iconSize: number;
  iconColor: string;
  bpmColor: string;
  unitSize: number;
  unitColor: string;
  showStatus: boolean;
  showHeartRate: boolean;
  showUnit: boolean;
}

export const FLOATING_SETTINGS_KEY = "heart-rate-floating-settings";
export const FLOATING_TEMPLATE_KEY = "heart-rate-floating-template";

export const STANDARD_FLOATING_SETTINGS: Readonly<FloatingSettings> = Object.freeze({
  template: "standard",
  fontSize: 44,
  fontWeight: 900,
  radius: 18,
  backgroundWidth: 190,
  backgroundHeight: 104,
  backgroundStart: "#ff2d3f",
  backgroundEnd: "#b9182b",
  backgroundMode: "gradient",
  backgroundOpacity: 100,
  textColor: "#ffffff",
  iconStyle: "none",
  iconSize: 24,
  iconColor: "#ffffff",
  bpmColor: "#ffffff",
  unitSize: 13,
  unitColor: "#ffffff",
  showStatus: true,
  showHeartRate: true,
  showUnit: true,
});

export const MINI_FLOATING_SETTINGS: Readonly<FloatingSettings> = Object.freeze({
  template: "mini",
  fontSize: 30,
  fontWeight: 850,
  radius: 23,
  backgroundWidth: 138,
  backgroundHeight: 46,
  backgroundStart: "#ff2d3f",
  backgroundEnd: "#b9182b",
  backgroundMode: "gradient",
  backgroundOpacity: 100,
  textColor: "#ffffff",
  iconStyle: "heart",
  iconSize: 30,
  iconColor: "#ffffff",
  bpmColor: "#ffffff",
  unitSize: 13,
  unitColor: "#ffffff",
  showStatus: false,
  showHeartRate: true,
  showUnit: false,
});

type Range = readonly [min: number, max: number];

export const FLOATING_LIMITS = {
  fontSize: [18, 64],
  fontWeight: [400, 950],
  radius: [0, 36],
  backgroundWidth: [88, 190],
  backgroundHeight: [40, 104],
  backgroundOpacity: [0, 100],
  iconSize: [10, 64],
} as const satisfies Record<string, Range>;

const TEMPLATES: readonly FloatingTemplate[] = ["standard", "mini"];
const BACKGROUND_MODES: readonly FloatingBackgroundMode[] = ["gradient", "solid", "transparent"];
const ICON_STYLES: readonly FloatingIconStyle[] = ["none", "heart", "activity", "bolt", "dot"];
const COLOUR_PATTERN = /^#[0-9a-fA-F]{6}$/;

export function isColour(value: unknown): value is string {
  return typeof value === "string" && COLOUR_PATTERN.test(value);
}

// Math.round rounds halves upwards, which is the rule wanted here.
function integerIn(value: unknown, [min, max]: Range, fallback: number): number {
  if (typeof value !== "number" || Number.isNaN(value)) return fallback;
  return Math.min(max, Math.max(min, Math.round(value)));
}

function colourOr(value: unknown, fallback: string): string {
  return isColour(value) ? value : fallback;
}

function choiceOf<T extends string>(value: unknown, choices: readonly T[], fallback: T): T {
  return choices.includes(value as T) ? (value as T) : fallback;
}

function booleanOr(value: unknown): boolean {
  return typeof value === "boolean" ? value : true;
}

// Turns any value into a complete, valid record; unknown keys are dropped.
export function normalizeFloatingSettings(value: unknown): FloatingSettings {
  const candidate = (typeof value === "object" && value !== null ? value : {}) as Record<string, unknown>;
  const standard = STANDARD_FLOATING_SETTINGS;
  // The icon, number and unit colours fall back to the candidate's own text colour, and the end
  // colour to its start colour, when those are valid.
  const textColor = colourOr(candidate.textColor, standard.textColor);
  return {
    template: choiceOf(candidate.template, TEMPLATES, "standard"),
    fontSize: integerIn(candidate.fontSize, FLOATING_LIMITS.fontSize, standard.fontSize),
    fontWeight: integerIn(candidate.fontWeight, FLOATING_LIMITS.fontWeight, standard.fontWeight),
    radius: integerIn(candidate.radius, FLOATING_LIMITS.radius, standard.radius),
    backgroundWidth: integerIn(candidate.backgroundWidth, FLOATING_LIMITS.backgroundWidth, standard.backgroundWidth),
    backgroundHeight: integerIn(candidate.backgroundHeight, FLOATING_LIMITS.backgroundHeight, standard.backgroundHeight),
    backgroundStart: colourOr(candidate.backgroundStart, standard.backgroundStart),
    backgroundEnd: colourOr(candidate.backgroundEnd, colourOr(candidate.backgroundStart, standard.backgroundEnd)),
    backgroundMode: choiceOf(candidate.backgroundMode, BACKGROUND_MODES, "gradient"),
    backgroundOpacity: integerIn(
      candidate.backgroundOpacity,
      FLOATING_LIMITS.backgroundOpacity,
      standard.backgroundOpacity,
    ),
    textColor,
    iconStyle: choiceOf(candidate.iconStyle, ICON_STYLES, "none"),
    iconSize: integerIn(candidate.iconSize, FLOATING_LIMITS.iconSize, standard.iconSize),
    iconColor: colourOr(candidate.iconColor, textColor),
    bpmColor: colourOr(candidate.bpmColor, textColor),
    unitSize: standard.unitSize,
    unitColor: colourOr(candidate.unitColor, textColor),
    showStatus: booleanOr(candidate.showStatus),
    showHeartRate: booleanOr(candidate.showHeartRate),
    showUnit: booleanOr(candidate.showUnit),
  };
}

// The page's storage, or null where the webview refuses it (the getter itself may throw).
function pageStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

// Storage calls that may throw (storage disabled, quota full): a failure counts as nothing stored.
function attempt<T>(step: () => T, fallback: T): T {
  try {
    return step();
  } catch {
    return fallback;
  }
}

// Reads the stored record; unreadable JSON is removed and the template key used instead.
export function loadFloatingSettings(storage: Storage | null = pageStorage()): FloatingSettings {
  const stored = attempt(() => storage?.getItem(FLOATING_SETTINGS_KEY) ?? null, null);
  if (stored) {
    try {
      return normalizeFloatingSettings(JSON.parse(stored));
    } catch {
      attempt(() => storage?.removeItem(FLOATING_SETTINGS_KEY), undefined);
    }
  }
  return normalizeFloatingSettings({ template: attempt(() => storage?.getItem(FLOATING_TEMPLATE_KEY), null) });
}

// Saves the normalized record and returns it; when storage refuses, the record still applies to
// the windows that receive it, it just does not outlive them.
export function saveFloatingSettings(candidate: unknown, storage: Storage | null = pageStorage()): FloatingSettings {
  const settings = normalizeFloatingSettings(candidate);
  attempt(() => {
    storage?.setItem(FLOATING_SETTINGS_KEY, JSON.stringify(settings));
    storage?.setItem(FLOATING_TEMPLATE_KEY, settings.template);
  }, undefined);
  return settings;
}
