import { shell } from "./shell";

// Writes a tagged line to the console and, inside the shell, to the core's standard error.
export function debugLog(message: string, data?: Record<string, unknown>): void {
  const line = data === undefined ? message : `${message} ${JSON.stringify(data)}`;
  console.info(`[frontend-debug] ${line}`);
  const bridge = shell();
  if (bridge) bridge.invoke("frontend_debug_log", { message: line }).catch(() => undefined);
}
