import { expect, test, type Page } from "@playwright/test";
import { sessionJson, type SessionJson } from "../src/bridge/testing/session-json";
import { fakePublish, fakeSample, openView } from "./floating-helpers";
import { devicesAt, goLive, openMainView, publish, scanWithThreeDevices, settle } from "./main-view-support";

// Pictures for review by eye; they are not kept with the sources.
const REVIEW = "test-results/screenshots-review";

const details = {
  battery: { level: 82 },
  device_info: { sensor_location: "Chest", manufacturer: "Quellmora Labs", model: "QM-HR1", firmware: "1.4.2" },
};
const HRV = { state: "available", beats: 64, excluded_percent: 1.6, rmssd_ms: 42.3, sdnn_ms: 51, pnn50_percent: 18.8, mean_bpm: 71.2 };
const FILLING = { ...HRV, state: "filling", beats: 12, excluded_percent: null, rmssd_ms: null, sdnn_ms: null, pnn50_percent: null, mean_bpm: null };

// A minute of samples, each with the RR of its beat, stamped in the page so the newest is fresh;
// `stream` is the stream's state every delta carries.
async function emitMinuteWithBeats(page: Page, deviceId: string, stream: SessionJson): Promise<void> {
  await page.evaluate(
    ([id, state]) => {
      const send = (window as unknown as { __fakeSample: (s: unknown, stream: unknown) => void }).__fakeSample;
      const now = Date.now();
      for (let i = 0; i < 60; i += 1) {
        const bpm = Math.round(72 + 6 * Math.sin(i / 5));
        const rr = (60_000 / bpm) * (1 + 0.04 * Math.sin(i * 1.7));
        const sample = { bpm, timestamp_ms: now - (59 - i) * 1000, device_id: id, contact: "on", energy_kj: 40 + i, rr_1024: [Math.round((rr * 1024) / 1000)] };
        send(sample, state);
      }
    },
    [deviceId, stream] as const,
  );
}

async function sendSample(page: Page, sample: Record<string, unknown>, stream: SessionJson = {}): Promise<void> {
  await page.evaluate(
    ([s, state]) => (window as unknown as { __fakeSample: (s: unknown, stream: unknown) => void }).__fakeSample(s, state),
    [sample, stream] as const,
  );
}

for (const theme of ["light", "dark"] as const) {
  test(`variability, the beat line and energy while live; off the skin and back (${theme})`, async ({ page }) => {
    await openMainView(page, { theme });
    const device = await goLive(page, "已订阅 Heart Rate Measurement", details);
    const tile = page.locator(".metric-cell.wide");
    // Samples without RR: no beat line, and the tile waits.
    await expect(page.locator(".beat-line")).toHaveCount(0);
    await expect(tile).toMatchAriaSnapshot(`- listitem: "心率变异性 RMSSD：等待数据"`);

    await emitMinuteWithBeats(page, device.id, { hrv: HRV, energy_kj_session: 99 });
    await expect(tile.locator(".metric-value")).toHaveText("42.3 ms");
    await expect(tile.locator(".metric-note")).toHaveText("64 拍，剔除 1.6%");
    // Read out as one: the label, the figure and its quality.
    await expect(tile).toMatchAriaSnapshot(`- listitem: "心率变异性 RMSSD：42.3 ms，64 拍，剔除 1.6%"`);
    const line = page.getByRole("img", { name: /^最近 60 秒心跳间期，60 拍，最近 \d+ 毫秒$/ });
    await expect(line).toBeVisible();
    expect((await line.locator(".beat-curve").getAttribute("d"))!.match(/L/g)).toHaveLength(59);
    // Under the trend.
    const trend = (await page.locator(".trend-chart").boundingBox())!;
    expect((await line.boundingBox())!.y).toBeGreaterThanOrEqual(trend.y + trend.height);
    await expect(page.locator(".metric-cell:not(.wide)")).toHaveText([
      "电量82%",
      "佩戴已佩戴",
      "本次消耗99 kJ · 24 kcal",
      "传感器Chest",
      "厂商Quellmora Labs",
      "型号QM-HR1",
      "固件1.4.2",
    ]);
    await settle(page);
    await page.screenshot({ path: `${REVIEW}/main-live-hrv-${theme}.png`, fullPage: true });

    // Off the skin: the value dims and the readout is not live, as in a silence, with its own words.
    const value = page.locator(".readout-value");
    await sendSample(page, { bpm: 74, timestamp_ms: Date.now(), device_id: device.id, contact: "off", rr_1024: [] }, { worn: false, hrv: FILLING });
    await expect(page.locator(".monitor-panel")).toHaveAttribute("data-worn", "false");
    await expect(value.locator(".stale-tag")).toHaveText("未佩戴");
    await expect(value).toHaveClass(/stale/);
    await expect(page.locator(".live-dot")).toHaveClass(/stale/);
    await expect
      .poll(async () => Number(await page.locator(".bpm-figure").evaluate((e) => getComputedStyle(e).opacity)))
      .toBeLessThan(0.5);
    await expect(tile).toMatchAriaSnapshot(`- listitem: "心率变异性 RMSSD：正在收集心跳 (12/30)"`);
    await expect(page.locator(".metric-cell:not(.wide)").nth(1)).toHaveText("佩戴未佩戴");
    await settle(page);
    await page.screenshot({ path: `${REVIEW}/main-not-worn-${theme}.png`, fullPage: true });

    // Worn again: live with the next sample.
    await sendSample(page, { bpm: 77, timestamp_ms: Date.now(), device_id: device.id, contact: "on", rr_1024: [800] }, { worn: true });
    await expect(value.locator(".stale-tag")).toHaveCount(0);
    await expect(page.locator(".bpm-figure")).toHaveText("77");
    await expect(page.locator(".live-dot")).not.toHaveClass(/stale/);
  });
}

test("a silence of a sensor off the skin says it is not worn; a lost link drops the beat line", async ({ page }) => {
  await openMainView(page);
  const device = await goLive(page);
  await emitMinuteWithBeats(page, device.id, {});
  await expect(page.locator(".beat-line")).toBeVisible();
  await publish(page, { stale: true, worn: false });
  await expect(page.locator(".readout-value .stale-tag")).toHaveText("未佩戴");
  await publish(page, { stale: true, worn: true });
  await expect(page.locator(".readout-value .stale-tag")).toHaveText("等待数据");
  // The link is lost and comes back with a sensor that sends no RR: the reason, and no line left
  // from before.
  const connection = { state: "Subscribed", device_id: device.id, message: "已订阅" };
  await publish(page, { connection: { ...connection, state: "Connecting" }, samples: [], stale: false, worn: true, hrv: null });
  await expect(page.locator(".working-area.connection-only")).toBeVisible();
  const sample = { bpm: 70, timestamp_ms: Date.now(), device_id: device.id, contact: "unsupported" };
  await publish(page, { connection, samples: [sample], hrv: { ...FILLING, state: "no_rr", beats: 0 } });
  await expect(page.locator(".working-area.monitor-only")).toBeVisible();
  await expect(page.locator(".beat-line")).toHaveCount(0);
  await expect(page.locator(".metric-cell:not(.wide)").nth(1)).toHaveText("佩戴传感器不检测佩戴");
  await expect(page.locator(".metric-cell.wide .metric-note")).toHaveText("该传感器不发送 RR 间期");
});

test("sensors that broadcast their heart rate carry a badge with the rate heard", async ({ page }) => {
  await openMainView(page);
  await scanWithThreeDevices(page);
  const [watch, strap, unnamed] = devicesAt(Date.now());
  await publish(page, {
    devices: [
      { ...watch, broadcast_heart_rate: true, broadcast_bpm: 88 },
      { ...strap, broadcast_heart_rate: true, broadcast_bpm: null },
      { ...unnamed, broadcast_heart_rate: false, broadcast_bpm: null },
    ],
  });
  const rows = page.locator(".device-row");
  await expect(rows.locator(".broadcast-badge")).toHaveText(["广播 88 BPM", "广播"]);
  await expect(rows.nth(2).locator(".broadcast-badge")).toHaveCount(0);
  // The signal line stays as it was.
  await expect(rows.nth(0).locator(".device-meta")).toHaveText("-48 dBm · 强 · 刚刚");
  await expect(rows.nth(0).locator(".device-select")).toHaveAccessibleName("Quellmora · iPhone，广播 88 BPM，-48 dBm · 强 · 刚刚");
  await settle(page);
  await page.screenshot({ path: `${REVIEW}/main-device-list-broadcast-light.png` });
});

test.describe("the overlay", () => {
  test.use({ viewport: { width: 190, height: 104 } });

  test("a sensor off the skin dims the value under 未佩戴, and is LIVE again once worn", async ({ page }) => {
    const live = sessionJson({ connection: { state: "Subscribed", device_id: "x", message: "已订阅" }, samples: [{ bpm: 72, timestamp_ms: Date.now() }] });
    await openView(page, "floating", { session: live });
    const card = page.locator(".floating-card");
    await expect(page.locator(".floating-status-text")).toHaveText("LIVE");
    await fakeSample(page, { bpm: 73, timestamp_ms: Date.now() });
    await fakePublish(page, { worn: false });
    await expect(page.locator(".floating-status-text")).toHaveText("未佩戴");
    await expect(card).toHaveAttribute("data-live", "false");
    await expect(page.locator(".floating-number")).toHaveText("73");
    await expect
      .poll(async () => Number(await page.locator(".floating-number").evaluate((e) => getComputedStyle(e).opacity)))
      .toBeLessThan(0.5);
    await page.evaluate(() => {
      document.documentElement.style.background = "repeating-conic-gradient(#5b6470 0 25%, #6b7380 0 50%) 0 0 / 16px 16px";
    });
    await page.screenshot({ path: `${REVIEW}/overlay-not-worn.png` });

    await fakePublish(page, { worn: true });
    await expect(page.locator(".floating-status-text")).toHaveText("LIVE");
    await expect(card).toHaveAttribute("data-worn", "true");
  });
});
