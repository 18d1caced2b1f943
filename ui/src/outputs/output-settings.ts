import { invokeCommand } from "../bridge";

// The outputs' settings and status as the core keeps them (get_output_settings).
export interface OutputSettings {
  browserSource: { enabled: boolean; port: number; allowLan: boolean };
  textFile: { enabled: boolean; path: string };
  osc: { enabled: boolean; host: string; port: number; prefix: string; names: Record<string, string> };
}

export interface OutputStatus {
  browserSource: { running: boolean; address: string | null; error: string | null };
  textFile: { error: string | null };
  osc: { error: string | null };
  // The settings file was broken or unreadable at start: where it went, and that defaults apply.
  settingsFile?: { error: string | null };
}

export interface OutputState {
  settings: OutputSettings;
  status: OutputStatus;
}


export type OutputPart = keyof OutputSettings;

// Whether a reply or an event carries the whole record; anything else leaves the section as it is.
export function isOutputState(value: unknown): value is OutputState {
  const candidate = value as Partial<OutputState> | null;
  return typeof candidate?.settings === "object" && typeof candidate?.status === "object";
}

// The settings with one output's fields changed; the rest is kept as it is.
export function withChange<P extends OutputPart>(
  settings: OutputSettings,
  part: P,
  change: Partial<OutputSettings[P]>,
): OutputSettings {
  return { ...settings, [part]: { ...settings[part], ...change } };
}

// A port as typed: a whole number from 1 to 65535, or null.
export function parsePort(text: string): number | null {
  if (!/^\d{1,5}$/.test(text.trim())) return null;
  const port = Number(text);
  return port >= 1 && port <= 65535 ? port : null;
}

// An OSC parameter name as typed, as the core takes it: printable ASCII without spaces or the
// characters OSC addresses reserve; otherwise null.
export function parseOscName(text: string): string | null {
  const name = text.trim();
  return /^[\x21-\x7e]+$/.test(name) && !/[#*,/?[\]{}]/.test(name) ? name : null;
}

export function loadOutputState(): Promise<OutputState> {
  return invokeCommand<OutputState>("get_output_settings");
}

export function saveOutputSettings(settings: OutputSettings): Promise<OutputState> {
  return invokeCommand<OutputState>("set_output_settings", { settings });
}

export function openOutputFolder(): Promise<unknown> {
  return invokeCommand("open_output_folder");
}

// Copies text; the clipboard API first, then a selected text area for pages where it is missing.
export async function copyText(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
    return;
  } catch {
    const area = document.createElement("textarea");
    area.value = text;
    document.body.append(area);
    area.select();
    const copied = document.execCommand("copy");
    area.remove();
    if (!copied) throw new Error("copy refused");
  }
}
