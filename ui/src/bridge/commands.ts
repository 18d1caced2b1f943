import { shell } from "./shell";

export const SHELL_MISSING_MESSAGE = "当前不在桌面应用中：真实蓝牙（BLE）功能需要以 Quellmora 桌面应用运行。";

// Calls a core command. Outside the desktop shell it fails at once, so a page opened in a browser
// explains itself instead of waiting forever.
export function invokeCommand<T = unknown>(
  command: string,
  args: Record<string, unknown> = {},
): Promise<T> {
  const bridge = shell();
  if (!bridge) return Promise.reject(new Error(SHELL_MISSING_MESSAGE));
  return bridge.invoke(command, args) as Promise<T>;
}

// The text of a failure: an error object's message, or the core's error text as it was sent.
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (error && typeof error === "object" && "message" in error) {
    const message = (error as { message: unknown }).message;
    if (typeof message === "string") return message;
  }
  return String(error);
}
