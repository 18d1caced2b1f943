import { useCallback, useEffect, useState } from "react";
import { setAppTheme } from "../bridge";

export type AppearanceMode = "system" | "light" | "dark";
export type ColorScheme = "light" | "dark";

export const THEME_STORAGE_KEY = "heart-rate-theme-mode";
const DARK_QUERY = "(prefers-color-scheme: dark)";

export function readStoredMode(): AppearanceMode {
  try {
    const stored = window.localStorage.getItem(THEME_STORAGE_KEY);
    return stored === "light" || stored === "dark" || stored === "system" ? stored : "system";
  } catch {
    return "system";
  }
}

// Applies a mode to the page, the storage and the whole application's appearance.
export function applyMode(mode: AppearanceMode): void {
  document.documentElement.setAttribute("data-theme", mode === "system" ? "" : mode);
  try {
    window.localStorage.setItem(THEME_STORAGE_KEY, mode);
  } catch {
    // Storage may be unavailable; the choice still holds for this page.
  }
  setAppTheme(mode === "system" ? null : mode).catch(() => undefined);
}

function systemScheme(): ColorScheme {
  return window.matchMedia?.(DARK_QUERY).matches ? "dark" : "light";
}

// The user's appearance mode and the system scheme, followed while the caller is shown.
export function useAppearance() {
  const [mode, setModeState] = useState<AppearanceMode>(readStoredMode);
  const [scheme, setScheme] = useState<ColorScheme>(systemScheme);

  useEffect(() => applyMode(mode), [mode]);

  useEffect(() => {
    const query = window.matchMedia?.(DARK_QUERY);
    if (!query) return;
    const follow = () => setScheme(query.matches ? "dark" : "light");
    query.addEventListener("change", follow);
    return () => query.removeEventListener("change", follow);
  }, []);

  const setMode = useCallback((next: AppearanceMode) => setModeState(next), []);
  const inForce: ColorScheme = mode === "system" ? scheme : mode;
  return { mode, setMode, inForce };
}
