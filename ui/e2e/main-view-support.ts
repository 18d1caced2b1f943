import { expect, type Page } from "@playwright/test";
import type { SessionJson } from "../src/bridge/testing/session-json";
import { installFakeShell } from "./fake-shell";

export const MANIFEST_URL = "https://quellmora.app/latest.json";
export const SCREENSHOTS = "../artifacts/screenshots";

export interface FakeCall {
  cmd: string;
  args: Record<string, unknown>;
}

// Opens the main view with the fake shell. The update manifest is always intercepted so no test
// reaches the network; by default it describes no newer version.
export async function openMainView(
  page: Page,
  options: {
    replies?: Record<string, unknown>;
    // The core's session when the page asks for it; idle unless given.
    session?: SessionJson;
    manifest?: unknown;
    manifestStatus?: number;
    theme?: "light" | "dark";
  } = {},
): Promise<{ manifestRequests: () => number }> {
  let manifestRequests = 0;
  await page.route(MANIFEST_URL, (route) => {
    manifestRequests += 1;
    return route.fulfill({
      status: options.manifestStatus ?? 200,
      contentType: "application/json",
      body: JSON.stringify(options.manifest ?? { version: "0.0.1" }),
    });
  });
  await installFakeShell(page, { windowLabel: "main", replies: options.replies, session: options.session });
  if (options.theme) {
    await page.addInitScript((mode) => window.localStorage.setItem("heart-rate-theme-mode", mode), options.theme);
  }
  await page.goto("/index.html");
  await expect(page.getByRole("heading", { name: "Quellmora桌面版" })).toBeVisible();
  return { manifestRequests: () => manifestRequests };
}

export function devicesAt(now: number) {
  return [
    { id: "6f1c2d4e-0000-4000-8000-000000000001", name: "Quellmora · iPhone", rssi: -48, has_heart_rate_service: true, is_connected: false, last_seen_ms: now },
    { id: "6f1c2d4e-0000-4000-8000-000000000002", name: "Polar H10 8A2C19", rssi: -63, has_heart_rate_service: true, is_connected: false, last_seen_ms: now - 3_000 },
    { id: "6f1c2d4e-0000-4000-8000-000000000003", name: null, rssi: null, has_heart_rate_service: true, is_connected: false, last_seen_ms: now - 12_000 },
  ];
}

export async function emit(page: Page, event: string, payload: unknown): Promise<void> {
  await page.evaluate(([e, p]) => (window as unknown as { __fakeEmit: (e: string, p: unknown) => void }).__fakeEmit(e, p), [event, payload] as const);
}

export async function calls(page: Page): Promise<FakeCall[]> {
  return page.evaluate(() => (window as unknown as { __fakeCalls: FakeCall[] }).__fakeCalls);
}

export async function setReply(page: Page, command: string, reply: unknown): Promise<void> {
  await page.evaluate(([c, r]) => {
    (window as unknown as { __fakeReplies: Record<string, unknown> }).__fakeReplies[c as string] = r;
  }, [command, reply] as const);
}

// Waits until every finite animation has ended (endless loops keep running).
export async function settle(page: Page): Promise<void> {
  await page.waitForFunction(() =>
    document
      .getAnimations()
      .every((animation) => animation.effect?.getTiming().iterations === Infinity || animation.playState !== "running"),
  );
}

// A minute of believable heart rate, one sample a second, ending now.
export function minuteOfSamples(now: number, deviceId: string) {
  return Array.from({ length: 60 }, (_, i) => ({
    bpm: Math.round(74 + 7 * Math.sin(i / 6) + 3 * Math.sin(i / 2.3)),
    timestamp_ms: now - (59 - i) * 1000,
    device_id: deviceId,
  }));
}

// The core's session changes: the page is sent the whole snapshot.
export async function publish(page: Page, patch: SessionJson): Promise<void> {
  await page.evaluate((p) => (window as unknown as { __fakePublish: (p: unknown) => void }).__fakePublish(p), patch);
}

// The core's session has a new sample: the page is sent the delta.
export async function emitSample(page: Page, sample: { bpm: number; timestamp_ms: number; device_id?: string }) {
  await page.evaluate((s) => (window as unknown as { __fakeSample: (s: unknown) => void }).__fakeSample(s), sample);
}

// Waits until the page has asked the core for `command`, with these arguments.
export async function expectAsked(page: Page, command: string, args: Record<string, unknown> = {}): Promise<void> {
  await expect.poll(async () => (await calls(page)).filter((c) => c.cmd === command).at(-1)?.args).toEqual(args);
}

// Sends a minute of samples in one go, stamped in the page so the newest one is fresh.
export async function emitMinute(page: Page, deviceId: string): Promise<void> {
  const bpms = minuteOfSamples(0, deviceId).map((sample) => sample.bpm);
  await page.evaluate(
    ([values, id]) => {
      const send = (window as unknown as { __fakeSample: (s: unknown) => void }).__fakeSample;
      const now = Date.now();
      (values as number[]).forEach((bpm, i) => send({ bpm, timestamp_ms: now - (59 - i) * 1000, device_id: id }));
    },
    [bpms, deviceId] as const,
  );
}

export const SCANNING = { state: "Scanning", device_id: null, message: "正在扫描 Heart Rate Service" };

// Scans with three sensors in the list and returns them.
export async function scanWithThreeDevices(page: Page) {
  const devices = devicesAt(Date.now());
  await page.getByRole("button", { name: "查找附近的蓝牙设备" }).click();
  await expectAsked(page, "start_scan");
  await publish(page, { connection: SCANNING, devices, last_error: "暂无错误" });
  await expect(page.locator(".device-row")).toHaveCount(3);
  return devices;
}

// The core's snapshot of a stream on `device`, found in `devices`.
export function liveSession(
  device: { id: string },
  devices: Array<{ id: string }>,
  message: string,
  details: SessionJson = {},
): SessionJson {
  return {
    connection: { state: "Subscribed", device_id: device.id, message },
    device,
    devices: devices.map((d) => ({ ...d, is_connected: d.id === device.id })),
    samples: [],
    stale: false,
    ...details,
  };
}

// Connects to the first of three sensors and fills the trend with a minute of samples. `details`
// are the battery and device information the core read.
export async function goLive(page: Page, message = "心率通知已订阅", details: SessionJson = {}) {
  const devices = await scanWithThreeDevices(page);
  const [first] = devices;
  await page.locator(".device-row").first().getByRole("button", { name: "连接" }).click();
  await expectAsked(page, "connect_device", { deviceId: first.id });
  await publish(page, liveSession(first, devices, message, details));
  await expect(page.locator(".working-area.monitor-only")).toBeVisible();
  await emitMinute(page, first.id);
  return first;
}
