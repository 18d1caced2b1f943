import {
  MINI_FLOATING_SETTINGS,
  STANDARD_FLOATING_SETTINGS,
  normalizeFloatingSettings,
  type FloatingSettings,
} from "../floating/floating-settings";

// Style keys a source's address may set, by how their text is read.
const NUMBER_KEYS = [
  "fontSize",
  "fontWeight",
  "radius",
  "backgroundWidth",
  "backgroundHeight",
  "backgroundOpacity",
  "iconSize",
] as const;
const BOOLEAN_KEYS = ["showStatus", "showHeartRate", "showUnit"] as const;
const COLOUR_KEYS = ["backgroundStart", "backgroundEnd", "textColor", "iconColor", "bpmColor", "unitColor"] as const;
const CHOICE_KEYS = ["template", "backgroundMode", "iconStyle"] as const;

function readBoolean(text: string): boolean | undefined {
  if (text === "true" || text === "1") return true;
  if (text === "false" || text === "0") return false;
  return undefined;
}

// "ff2d3f" is accepted too, since "#" must be written "%23" in an address.
function readColour(text: string): string {
  return text.startsWith("#") ? text : `#${text}`;
}

// The overrides an address's query sets (?template=mini&fontSize=60&bpmColor=ffcc00), as raw values.
export function queryOverrides(search: string): Record<string, unknown> {
  const params = new URLSearchParams(search);
  const overrides: Record<string, unknown> = {};
  for (const key of NUMBER_KEYS) {
    const value = Number(params.get(key) ?? "");
    // An unreadable number keeps the app's value rather than the preset's.
    if (params.get(key)?.trim() && Number.isFinite(value)) overrides[key] = value;
  }
  for (const key of BOOLEAN_KEYS) {
    const value = readBoolean(params.get(key) ?? "");
    if (value !== undefined) overrides[key] = value;
  }
  for (const key of COLOUR_KEYS) {
    const text = params.get(key);
    if (text) overrides[key] = readColour(text);
  }
  for (const key of CHOICE_KEYS) {
    const text = params.get(key);
    if (text) overrides[key] = text;
  }
  return overrides;
}

// The app's style with one source's overrides on top, repaired like any stored style. Another
// template than the app's starts from that template's preset, as choosing it in the editor does.
export function sourceStyle(appStyle: unknown, search: string): FloatingSettings {
  const app = normalizeFloatingSettings(appStyle);
  const overrides = queryOverrides(search);
  const template = normalizeFloatingSettings({ template: overrides.template }).template;
  const otherTemplate = overrides.template !== undefined && template !== app.template;
  const preset = template === "mini" ? MINI_FLOATING_SETTINGS : STANDARD_FLOATING_SETTINGS;
  return normalizeFloatingSettings({ ...(otherTemplate ? preset : app), ...overrides });
}
