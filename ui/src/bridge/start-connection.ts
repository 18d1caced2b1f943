import { useCallback, useEffect, useState } from "react";
import { errorText, invokeCommand } from "./commands";
import { isDesktopShell } from "./shell";

// The switches "启动时自动连接" and "持续重连", and the sensor they apply to (`get_start_connection`).
export interface StartConnectionState {
  autoConnect: boolean;
  keepTrying: boolean;
  sensor: { id: string; name: string } | null;
}

export type StartSwitch = "autoConnect" | "keepTrying";

const SWITCH_COMMANDS: Record<StartSwitch, string> = {
  autoConnect: "set_auto_connect_enabled",
  keepTrying: "set_keep_trying_enabled",
};

// Until the core answers (and in a browser): the defaults, with nothing remembered.
export const ASSUMED_START_CONNECTION: StartConnectionState = { autoConnect: true, keepTrying: false, sensor: null };

export const KEEP_TRYING_DESCRIPTION = "自动重连失败后，每 30 秒查找一次同一设备，最长 1 小时";

export function readStartConnection(value: unknown): StartConnectionState | null {
  if (!value || typeof value !== "object") return null;
  const { autoConnect, keepTrying, sensor } = value as Record<string, unknown>;
  if (typeof autoConnect !== "boolean") return null;
  const switches = { autoConnect, keepTrying: keepTrying === true };
  const known = sensor && typeof sensor === "object" ? (sensor as Record<string, unknown>) : null;
  if (!known || typeof known.id !== "string") return { ...switches, sensor: null };
  return { ...switches, sensor: { id: known.id, name: typeof known.name === "string" ? known.name : "" } };
}

export function startConnectionText(state: StartConnectionState): string {
  if (!state.autoConnect) return "已关闭";
  if (!state.sensor) return "连接过的设备会在启动时自动连接";
  return `启动时连接「${state.sensor.name || state.sensor.id}」`;
}

export interface StartConnectionHandle {
  startConnection: StartConnectionState;
  // The last failed change of each switch, until its next change succeeds.
  errors: Partial<Record<StartSwitch, string>>;
  setSwitch(which: StartSwitch, enabled: boolean): void;
}

export function useStartConnection(): StartConnectionHandle {
  const [startConnection, setStartConnection] = useState(ASSUMED_START_CONNECTION);
  const [errors, setErrors] = useState<Partial<Record<StartSwitch, string>>>({});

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

  const setSwitch = useCallback((which: StartSwitch, enabled: boolean) => {
    invokeCommand<unknown>(SWITCH_COMMANDS[which], { enabled }).then(
      (reply) => {
        setErrors((shown) => ({ ...shown, [which]: undefined }));
        const state = readStartConnection(reply);
        if (state) setStartConnection(state);
      },
      (failure: unknown) => setErrors((shown) => ({ ...shown, [which]: errorText(failure) })),
    );
  }, []);

  return { startConnection, errors, setSwitch };
}
