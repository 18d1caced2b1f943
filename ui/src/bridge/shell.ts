// The desktop shell's script interface, installed in every web view before the page runs.
export interface ShellInterface {
  windowLabel: string;
  webviewLabel: string;
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
  emit(event: string, payload: unknown): Promise<void>;
  startDragging(): Promise<void>;
  setTheme(theme: "light" | "dark" | null): Promise<void>;
  openUrl(url: string): Promise<void>;
}

declare global {
  interface Window {
    __QUELLMORA__?: ShellInterface;
    __HEART_RATE_FLOATING_WINDOW__?: boolean;
  }
}

export function shell(): ShellInterface | undefined {
  return typeof window === "undefined" ? undefined : window.__QUELLMORA__;
}

export const isDesktopShell = shell() !== undefined;
