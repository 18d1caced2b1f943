import { SHELL_MISSING_MESSAGE } from "./commands";
import { shell } from "./shell";

function missing(): Promise<never> {
  return Promise.reject(new Error(SHELL_MISSING_MESSAGE));
}

// Starts moving this window with the pointer; call it on a primary-button press.
export function startDragging(): Promise<void> {
  const bridge = shell();
  return bridge ? bridge.startDragging() : missing();
}

// Sets the application's appearance; null follows the system.
export function setAppTheme(theme: "light" | "dark" | null): Promise<void> {
  const bridge = shell();
  return bridge ? bridge.setTheme(theme) : missing();
}

// Opens an address in the system's default application.
export function openUrl(url: string): Promise<void> {
  const bridge = shell();
  return bridge ? bridge.openUrl(url) : missing();
}
