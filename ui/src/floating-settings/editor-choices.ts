import {
  MINI_FLOATING_SETTINGS,
  STANDARD_FLOATING_SETTINGS,
  type FloatingIconStyle,
  type FloatingSettings,
  type FloatingTemplate,
} from "../floating/floating-settings";

export interface FloatingPreset {
  key: FloatingTemplate;
  label: string;
  detail: string;
  settings: Readonly<FloatingSettings>;
}

export const FLOATING_PRESETS: readonly FloatingPreset[] = [
  { key: "standard", label: "标准", detail: "LIVE / 数字 BPM", settings: STANDARD_FLOATING_SETTINGS },
  { key: "mini", label: "Mini", detail: "图标 + 数字", settings: MINI_FLOATING_SETTINGS },
];

export const ICON_CHOICES: readonly { value: Exclude<FloatingIconStyle, "none">; name: string }[] = [
  { value: "heart", name: "心率" },
  { value: "activity", name: "波形" },
  { value: "bolt", name: "闪电" },
  { value: "dot", name: "圆点" },
];

export const TEXT_SWATCHES = ["#ffffff", "#171717", "#8e8e93", "#ff2d3f", "#18a957"] as const;

// The background row starts with a "transparent" swatch, then these colours.
export const BACKGROUND_SWATCHES = ["#ff2d3f", "#191919", "#ffffff", "#18a957"] as const;

export function sameColour(a: string, b: string): boolean {
  return a.toLowerCase() === b.toLowerCase();
}

export function isTextSwatchActive(settings: FloatingSettings, colour: string): boolean {
  return sameColour(settings.textColor, colour);
}

export function isCustomTextColour(settings: FloatingSettings): boolean {
  return !TEXT_SWATCHES.some((colour) => sameColour(settings.textColor, colour));
}

export function isTransparentBackground(settings: FloatingSettings): boolean {
  return settings.backgroundMode === "transparent";
}

export function isBackgroundSwatchActive(settings: FloatingSettings, colour: string): boolean {
  return !isTransparentBackground(settings) && sameColour(settings.backgroundStart, colour);
}

export function isCustomBackgroundColour(settings: FloatingSettings): boolean {
  return (
    !isTransparentBackground(settings) &&
    !BACKGROUND_SWATCHES.some((colour) => sameColour(settings.backgroundStart, colour))
  );
}

// One text colour drives the number, the icon, the unit and the status line alike.
export function withTextColour(settings: FloatingSettings, colour: string): FloatingSettings {
  return { ...settings, textColor: colour, bpmColor: colour, iconColor: colour, unitColor: colour };
}

// A chosen colour gives a solid, opaque card; a gradient returns only through a preset.
export function withBackgroundColour(settings: FloatingSettings, colour: string): FloatingSettings {
  return {
    ...settings,
    backgroundStart: colour,
    backgroundEnd: colour,
    backgroundMode: "solid",
    backgroundOpacity: 100,
  };
}

export function withTransparentBackground(settings: FloatingSettings): FloatingSettings {
  return { ...settings, backgroundMode: "transparent" };
}

export function withIconModuleToggled(settings: FloatingSettings): FloatingSettings {
  return { ...settings, iconStyle: settings.iconStyle === "none" ? "heart" : "none" };
}

// The filled share of a slider's track, in percent.
export function sliderFill(value: number, min: number, max: number): number {
  return Math.min(100, Math.max(0, ((value - min) / (max - min)) * 100));
}
