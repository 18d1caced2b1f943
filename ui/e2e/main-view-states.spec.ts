import { expect, test } from "@playwright/test";
import {
  emitSample,
  expectAsked,
  goLive,
  liveSession,
  openMainView,
  publish,
  scanWithThreeDevices,
  settle,
  SCREENSHOTS,
} from "./main-view-support";

const details = {
  battery: { level: 64 },
  device_info: { sensor_location: "Wrist", manufacturer: "Quellmora Labs", model: "QM-W2", firmware: "2.0.1" },
};

for (const theme of ["light", "dark"] as const) {
  test(`failures show in the scan card until the next scan or connect (${theme})`, async ({ page }) => {
    await openMainView(page, { theme });
    const card = page.locator(".scan-card");
    const notice = card.locator(".scan-failure");
    await expect(notice).toHaveCount(0);

    await page.getByRole("button", { name: "查找附近的蓝牙设备" }).click();
    await expectAsked(page, "start_scan");
    await publish(page, { connection: { state: "Failed", message: "未找到蓝牙适配器" }, last_error: "未找到蓝牙适配器" });
    await expect(notice).toHaveText("未找到蓝牙适配器");
    await expect(card).toHaveAttribute("aria-live", "polite");
    // Drawn in the card, between the circle and the button that retries.
    const [orb, text, button] = await Promise.all(
      [card.locator(".scan-orb"), notice, card.getByRole("button", { name: "查找附近的蓝牙设备" })].map(
        async (l) => (await l.boundingBox())!,
      ),
    );
    expect(orb.y + orb.height).toBeLessThanOrEqual(text.y);
    expect(text.y + text.height).toBeLessThanOrEqual(button.y);
    await settle(page);
    await page.screenshot({ path: `${SCREENSHOTS}/main-failure-no-adapter-${theme}.png` });

    // A connect that times out: the rows stay, the button is back, and the card says why.
    const devices = await scanWithThreeDevices(page);
    await expect(notice).toHaveCount(0);
    await page.locator(".device-row").nth(1).getByRole("button", { name: "连接" }).click();
    await expectAsked(page, "connect_device", { deviceId: devices[1].id });
    const timedOut = "连接失败: Connection timed out after 10 s";
    await publish(page, { connection: { state: "Failed", device_id: devices[1].id, message: timedOut } });
    await expect(notice).toHaveText("连接失败: Connection timed out after 10 s");
    await expect(page.locator(".device-row")).toHaveCount(3);
    await expect(page.locator(".device-row").nth(1).locator(".connect-button")).toHaveText("连接");
    await settle(page);
    await page.screenshot({ path: `${SCREENSHOTS}/main-failure-connect-${theme}.png` });

    // The next connect clears it while it runs.
    await page.locator(".device-row").nth(0).getByRole("button", { name: "连接" }).click();
    await expectAsked(page, "connect_device", { deviceId: devices[0].id });
    await publish(page, { connection: { state: "Connecting", device_id: devices[0].id, message: "准备连接" } });
    await expect(page.locator(".device-row").nth(0).locator(".connect-button")).toHaveText("准备连接");
    await expect(notice).toHaveCount(0);
    expect(devices).toHaveLength(3);
  });
}

test("a reconnection that gave up and an error while live reach the scan card", async ({ page }) => {
  await openMainView(page);
  await goLive(page, "已订阅 Heart Rate Measurement", details);
  await publish(page, { connection: { state: "Failed", device_id: null, message: "蓝牙适配器已关闭" }, last_error: "蓝牙适配器已关闭" });
  await expect(page.locator(".working-area.connection-only .scan-failure")).toHaveText("蓝牙适配器已关闭");
  // The user's own disconnect is no failure.
  await publish(page, { connection: { state: "Disconnected", device_id: null, message: "用户手动断开" } });
  await expect(page.locator(".scan-failure")).toHaveCount(0);
});

for (const theme of ["light", "dark"] as const) {
  test(`a silent stream dims the value and waits; the next sample is live again (${theme})`, async ({ page }) => {
    await openMainView(page, { theme });
    const device = await goLive(page, "已订阅 Heart Rate Measurement", details);
    const value = page.locator(".readout-value");
    await expect(page.locator(".monitor-panel")).toHaveAttribute("data-stale", "false");
    await expect(value.locator(".stale-tag")).toHaveCount(0);

    // The core says the sensor has been silent too long.
    await publish(page, { stale: true });
    await expect(page.locator(".monitor-panel")).toHaveAttribute("data-stale", "true");
    await expect(value.locator(".stale-tag")).toHaveText("等待数据");
    await expect(value).toHaveClass(/stale/);
    const last = await page.locator(".bpm-figure").textContent();
    expect(last).toMatch(/^\d+$/);
    // The dimming is a transition: its end is what counts.
    await expect
      .poll(async () => Number(await page.locator(".bpm-figure").evaluate((e) => getComputedStyle(e).opacity)))
      .toBeLessThan(0.5);
    await expect(page.locator(".live-dot")).toHaveClass(/stale/);
    await settle(page);
    await page.screenshot({ path: `${SCREENSHOTS}/main-live-stale-${theme}.png` });

    await emitSample(page, { bpm: 91, timestamp_ms: Date.now(), device_id: device.id });
    await expect(page.locator(".monitor-panel")).toHaveAttribute("data-stale", "false");
    await expect(page.locator(".bpm-figure")).toHaveText("91");
    await expect(value.locator(".stale-tag")).toHaveCount(0);
  });
}

test("the trend's range survives a reconnection", async ({ page }) => {
  await openMainView(page);
  const device = await goLive(page, "已订阅 Heart Rate Measurement", details);
  const d = async () => page.locator(".chart-curve").getAttribute("d");
  for (let i = 0; i < 100; i += 1) await emitSample(page, { bpm: 80, timestamp_ms: Date.now(), device_id: device.id });
  // A flat 80 settles near the middle of the chart once the range has followed it.
  await expect.poll(async () => Number((await d())!.split(" ").at(-1))).toBeCloseTo(75, 0);

  const subscribed = { state: "Subscribed", device_id: device.id, message: "已订阅 Heart Rate Measurement" };
  await publish(page, {
    connection: { state: "Connecting", device_id: device.id, message: "Auto reconnecting (1/12)" },
    samples: [],
    reconnection: { attempt: 1, attempts: 12 },
  });
  await expect(page.locator(".working-area.connection-only")).toBeVisible();
  await publish(page, { connection: subscribed, reconnection: null });
  await expect(page.locator(".working-area.monitor-only")).toBeVisible();
  await emitSample(page, { bpm: 80, timestamp_ms: Date.now(), device_id: device.id });
  // Starting again from 60-120 would put one 80 far below the middle.
  expect(Number((await d())!.split(" ").at(-1))).toBeCloseTo(75, -1);
});

test("focus follows the panel that replaces another", async ({ page }) => {
  await openMainView(page);
  await page.getByRole("button", { name: "打开设置" }).focus();
  await page.keyboard.press("Enter");
  await expect(page.getByRole("button", { name: "返回主界面" })).toBeFocused();
  await page.keyboard.press("Enter");
  await expect(page.getByRole("button", { name: "打开设置" })).toBeFocused();

  const devices = await scanWithThreeDevices(page);
  await page.locator(".device-row").first().getByRole("button", { name: "连接" }).focus();
  await page.keyboard.press("Enter");
  await expectAsked(page, "connect_device", { deviceId: devices[0].id });
  await publish(page, liveSession(devices[0], devices, "已订阅 Heart Rate Measurement", details));
  await expect(page.getByRole("button", { name: "断开" })).toBeFocused();
  await settle(page);
  await page.screenshot({ path: `${SCREENSHOTS}/main-live-focus-light.png` });

  await page.keyboard.press("Enter");
  const cancel = page.getByRole("dialog", { name: "确认断开连接" }).getByRole("button", { name: "取消" });
  await expect(cancel).toBeFocused();
  await page.keyboard.press("Escape");
  await expect(page.getByRole("button", { name: "断开" })).toBeFocused();
  await page.keyboard.press("Enter");
  await page.keyboard.press("Tab");
  await page.keyboard.press("Enter");
  await expectAsked(page, "disconnect_device");
  await publish(page, { connection: { state: "Disconnected", device_id: null, message: "用户手动断开" }, devices: [], device: null, samples: [] });
  await expect(page.locator(".working-area.connection-only")).toBeVisible();
  await expect(page.getByRole("button", { name: "查找附近的蓝牙设备" })).toBeFocused();
});

test("device rows: a select button beside the connect button, each with a focus ring", async ({ page }) => {
  await openMainView(page);
  await scanWithThreeDevices(page);
  const row = page.locator(".device-row").nth(1);
  expect(await row.locator("button button").count()).toBe(0);
  await page.locator(".device-row").nth(0).locator(".device-select").focus();
  await page.keyboard.press("Tab");
  await page.keyboard.press("Tab");
  await expect(row.locator(".device-select")).toBeFocused();
  await expect(row).toHaveCSS("outline-style", "solid");
  await page.keyboard.press("Enter");
  await expect(row).toHaveClass(/selected/);
  await expect(row.locator(".device-select")).toHaveAttribute("aria-pressed", "true");
  await page.keyboard.press("Tab");
  await expect(row.locator(".connect-button")).toBeFocused();
  await expect(row.locator(".connect-button")).toHaveCSS("outline-style", "solid");
  await settle(page);
  await page.screenshot({ path: `${SCREENSHOTS}/main-row-focus-light.png` });
});
