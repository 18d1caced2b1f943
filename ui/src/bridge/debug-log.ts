import { shell } from "./shell";

// The line logged for a message: the message alone, or the message, a blank and the data as
// compact JSON. Keys keep the caller's order; undefined values drop out, null stays null.
export function debugLine(message: string, data?: Record<string, unknown>): string {
  return data === undefined ? message : `${message} ${JSON.stringify(data)}`;
}

// Writes a tagged line to the console and, inside the shell, to the core's standard error.
export function debugLog(message: string, data?: Record<string, unknown>): void {
  const line = debugLine(message, data);
  console.info(`[frontend-debug] ${line}`);
  const bridge = shell();
  if (!bridge) return;
  try {
    bridge.invoke("frontend_debug_log", { message: line }).catch(() => undefined);
  } catch {
    // The log must never break the page.
  }
}
