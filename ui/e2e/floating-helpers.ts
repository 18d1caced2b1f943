import type { BrowserContext, Page } from "@playwright/test";
import type { SessionJson } from "../src/bridge/testing/session-json";
import { installFakeShell } from "./fake-shell";

export const SCREENSHOTS = "../artifacts/screenshots";
export const SETTINGS_KEY = "heart-rate-floating-settings";
export const TEMPLATE_KEY = "heart-rate-floating-template";

export interface RecordedCall {
  cmd: string;
  args: Record<string, unknown>;
}

export interface ViewOptions {
  storage?: Record<string, string>;
  replies?: Record<string, unknown>;
  // The core's session when the page asks for it; idle unless given.
  session?: SessionJson;
  windowLabel?: string;
  // Runs after the fake shell is installed and before the page loads.
  setup?: (page: Page) => Promise<void>;
}

// Seeds local storage once, before the first page of the context loads.
async function seedStorage(page: Page, storage: Record<string, string>): Promise<void> {
  await page.addInitScript((entries) => {
    if (sessionStorage.getItem("__seeded")) return;
    sessionStorage.setItem("__seeded", "1");
    for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
  }, storage);
}

export async function openView(
  page: Page,
  view: "floating" | "floating-settings",
  { storage, replies, session, windowLabel, setup }: ViewOptions = {},
): Promise<void> {
  await installFakeShell(page, { windowLabel: windowLabel ?? view, replies, session });
  if (storage) await seedStorage(page, storage);
  if (setup) await setup(page);
  await page.goto(`index.html?view=${view}`);
}

export function calls(page: Page): Promise<RecordedCall[]> {
  return page.evaluate(() => (window as unknown as { __fakeCalls: RecordedCall[] }).__fakeCalls);
}

export async function callsNamed(page: Page, cmd: string): Promise<RecordedCall[]> {
  return (await calls(page)).filter((call) => call.cmd === cmd);
}

export async function debugLines(page: Page): Promise<string[]> {
  return (await callsNamed(page, "frontend_debug_log")).map((call) => String(call.args.message));
}

export async function emittedSettings(page: Page): Promise<Record<string, unknown>[]> {
  return (await callsNamed(page, "plugin:event|emit"))
    .filter((call) => call.args.event === "floating://settings")
    .map((call) => call.args.payload as Record<string, unknown>);
}

export function fakeEmit(page: Page, event: string, payload: unknown): Promise<void> {
  return page.evaluate(
    ([name, body]) => (window as unknown as { __fakeEmit: (e: string, p: unknown) => void }).__fakeEmit(name, body),
    [event, payload] as const,
  );
}

// The core's session changes: the page is sent the whole snapshot.
export function fakePublish(page: Page, patch: SessionJson): Promise<void> {
  return page.evaluate((p) => (window as unknown as { __fakePublish: (p: unknown) => void }).__fakePublish(p), patch);
}

// The core's session has a new sample: the page is sent the delta.
export function fakeSample(page: Page, sample: { bpm: number; timestamp_ms: number }): Promise<void> {
  return page.evaluate((s) => (window as unknown as { __fakeSample: (s: unknown) => void }).__fakeSample(s), sample);
}

export async function storedSettings(page: Page): Promise<Record<string, unknown> | null> {
  const text = await page.evaluate((key) => localStorage.getItem(key), SETTINGS_KEY);
  return text === null ? null : JSON.parse(text);
}

// Forwards every event the editor page sends to the overlay page, as the shell's bus would.
export async function bridgeEmits(context: BrowserContext, target: () => Page): Promise<void> {
  await context.exposeBinding("__forwardEmit", async (_source, event: string, payload: unknown) => {
    await fakeEmit(target(), event, payload);
  });
}

export async function forwardEmitsFrom(page: Page): Promise<void> {
  await page.addInitScript(() => {
    const w = window as unknown as {
      __QUELLMORA__: { emit: (event: string, payload: unknown) => Promise<void> };
      __forwardEmit: (event: string, payload: unknown) => Promise<void>;
    };
    const emit = w.__QUELLMORA__.emit;
    w.__QUELLMORA__.emit = async (event, payload) => {
      await emit(event, payload);
      await w.__forwardEmit(event, payload);
    };
  });
}

// Keeps the page's own listeners from seeing storage changes, to prove the event path alone.
export async function blockStorageEvents(page: Page): Promise<void> {
  await page.addInitScript(() => {
    window.addEventListener("storage", (event) => event.stopImmediatePropagation(), true);
  });
}

// Saves a screenshot of an overlay page over a desktop-like backdrop, so transparent and white
// cards can be judged by eye. Call it only after the page's own background has been checked.
export async function overlayScreenshot(page: Page, name: string): Promise<void> {
  await page.evaluate(() => {
    document.documentElement.style.background = "repeating-conic-gradient(#5b6470 0 25%, #6b7380 0 50%) 0 0 / 16px 16px";
  });
  await page.screenshot({ path: `${SCREENSHOTS}/${name}.png` });
}
