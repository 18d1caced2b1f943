import { useCallback, useEffect, useState } from "react";
import { errorText, invokeCommand } from "./commands";
import { EVENTS } from "./event-names";
import { listen } from "./events";
import { isDesktopShell } from "./shell";

// What the core tells about the desktop around the app ("desktop://state", `get_desktop_state`).
export interface DesktopState {
  version: string;
  autostart: boolean;
  panelHost: boolean;
  overlayStaysOnTop: boolean;
}

// Until the core answers (and in a browser), nothing is claimed to be missing.
export const ASSUMED_DESKTOP: DesktopState = {
  version: "",
  autostart: false,
  panelHost: true,
  overlayStaysOnTop: true,
};

export function trayStateText(isTrayVisible: boolean, desktop: DesktopState): string {
  if (!isTrayVisible) return "已隐藏";
  return desktop.panelHost ? "正在显示" : "顶栏需要 AppIndicator 扩展";
}

export function floatingStateText(isFloatingVisible: boolean, desktop: DesktopState): string {
  if (!isFloatingVisible) return "已关闭";
  return desktop.overlayStaysOnTop ? "置顶显示" : "已显示，置顶由桌面决定";
}

// A reply or event that is not a whole state leaves the last one in place.
function isDesktopState(value: unknown): value is DesktopState {
  if (!value || typeof value !== "object") return false;
  const state = value as Record<string, unknown>;
  return (
    typeof state.version === "string" &&
    typeof state.autostart === "boolean" &&
    typeof state.panelHost === "boolean" &&
    typeof state.overlayStaysOnTop === "boolean"
  );
}

export interface DesktopStateHandle {
  desktop: DesktopState;
  autostartError: string | null;
  setAutostart(enabled: boolean): void;
}

export function useDesktopState(): DesktopStateHandle {
  const [desktop, setDesktop] = useState<DesktopState>(ASSUMED_DESKTOP);
  const [autostartError, setAutostartError] = useState<string | null>(null);

  useEffect(() => {
    if (!isDesktopShell) return undefined;
    let live = true;
    const release = listen<unknown>(EVENTS.desktopState, (state) => {
      if (isDesktopState(state)) setDesktop(state);
    });
    invokeCommand<unknown>("get_desktop_state").then(
      (state) => {
        if (live && isDesktopState(state)) setDesktop(state);
      },
      () => undefined,
    );
    return () => {
      live = false;
      release();
    };
  }, []);

  const setAutostart = useCallback((enabled: boolean) => {
    invokeCommand<unknown>("set_autostart_enabled", { enabled }).then(
      (state) => {
        setAutostartError(null);
        if (isDesktopState(state)) setDesktop(state);
      },
      (error: unknown) => setAutostartError(errorText(error)),
    );
  }, []);

  return { desktop, autostartError, setAutostart };
}
