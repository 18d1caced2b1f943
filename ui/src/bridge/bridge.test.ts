import { afterEach, describe, expect, it, vi } from "vitest";
import { invokeCommand, SHELL_MISSING_MESSAGE } from "./commands";
import { debugLine, debugLog } from "./debug-log";
import { listen } from "./events";
import { decideRoute } from "./view-route";

afterEach(() => {
  delete window.__QUELLMORA__;
  vi.restoreAllMocks();
});

describe("debug log", () => {
  it("writes the message alone, or the message and compact JSON without absent keys", () => {
    expect(debugLine("FloatingWindow unmounted")).toBe("FloatingWindow unmounted");
    expect(debugLine("main loaded", { href: "app://x/", floatingFlag: false, currentWindow: undefined, bpm: null })).toBe(
      'main loaded {"href":"app://x/","floatingFlag":false,"bpm":null}',
    );
  });

  it("sends the line without its tag to the core inside the shell, ignoring failures", async () => {
    const invoke = vi.fn().mockRejectedValue("refused");
    window.__QUELLMORA__ = { invoke } as never;
    const info = vi.spyOn(console, "info").mockImplementation(() => undefined);
    debugLog("App route decision", { view: null });
    await Promise.resolve();
    expect(info).toHaveBeenCalledWith('[frontend-debug] App route decision {"view":null}');
    expect(invoke).toHaveBeenCalledWith("frontend_debug_log", { message: 'App route decision {"view":null}' });
  });
});

describe("outside the shell", () => {
  it("commands fail at once with the shell-missing message and listening is harmless", async () => {
    await expect(invokeCommand("start_scan")).rejects.toThrow(SHELL_MISSING_MESSAGE);
    expect(listen("session://snapshot", () => undefined)).toBeTypeOf("function");
  });
});

describe("view selection", () => {
  const base = { href: "app://localhost/index.html", floatingFlag: false, windowLabel: "main", webviewLabel: "main" };
  it.each([
    [{}, "main", false],
    [{ href: "app://localhost/index.html?view=floating" }, "floating", true],
    [{ href: "app://localhost/index.html#floating" }, "floating", true],
    [{ floatingFlag: true }, "floating", true],
    [{ windowLabel: "floating" }, "floating", true],
    [{ webviewLabel: "floating" }, "floating", true],
    [{ href: "app://localhost/index.html?view=floating-settings", floatingFlag: true }, "floating-settings", true],
    [{ href: "http://127.0.0.1:1420/?view=main", windowLabel: "", webviewLabel: "" }, "main", false],
  ])("%o shows %s", (inputs, chosen, isFloatingView) => {
    const decision = decideRoute({ ...base, ...inputs });
    expect(decision.chosen).toBe(chosen);
    expect(decision.isFloatingView).toBe(isFloatingView);
  });
});
