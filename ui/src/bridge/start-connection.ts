import { useCallback, useEffect, useState } from "react";
import { errorText, invokeCommand } from "./commands";
import { isDesktopShell } from "./shell";

// The switch "启动时自动连接" and the sensor it applies to (`get_start_connection`).
export interface StartConnectionState {
  autoConnect: boolean;
  sensor: { id: string; name: string } | null;
}

// Until the core answers (and in a browser): the default, with nothing remembered.
export const ASSUMED_START_CONNECTION: StartConnectionState = { autoConnect: true, sensor: null };

export function readStartConnection(value: unknown): StartConnectionState | null {
  if (!value || typeof value !== "object") return null;
  const { autoConnect, sensor } = value as Record<string, unknown>;
  if (typeof autoConnect !== "boolean") return null;
  const known = sensor && typeof sensor === "object" ? (sensor as Record<string, unknown>) : null;
  if (!known || typeof known.id !== "string") return { autoConnect, sensor: null };
  return { autoConnect, sensor: { id: known.id, name: typeof known.name === "string" ? known.name : "" } };
}

export function startConnectionText(state: StartConnectionState): string {
  if (!state.autoConnect) return "已关闭";
  if (!state.sensor) return "连接过的设备会在启动时自动连接";
  return `启动时连接「${state.sensor.name || state.sensor.id}」`;
}

export interface StartConnectionHandle {
  startConnection: StartConnectionState;
  error: string | null;
  setAutoConnect(enabled: boolean): void;
}

export function useStartConnection(): StartConnectionHandle {
  const [startConnection, setStartConnection] = useState(ASSUMED_START_CONNECTION);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (!isDesktopShell) return undefined;
    let live = true;
    invokeCommand<unknown>("get_start_connection").then(
      (reply) => {
        const state = readStartConnection(reply);
        if (live && state) setStartConnection(state);
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);

  const setAutoConnect = useCallback((enabled: boolean) => {
    invokeCommand<unknown>("set_auto_connect_enabled", { enabled }).then(
      (reply) => {
        setError(null);
        const state = readStartConnection(reply);
        if (state) setStartConnection(state);
      },
      (failure: unknown) => setError(errorText(failure)),
    );
  }, []);

  return { startConnection, error, setAutoConnect };
}
