import { expect, test, type Page } from "@playwright/test";
import { sessionJson } from "../src/bridge/testing/session-json";
import {
  calls,
  emitSample,
  expectAsked,
  goLive,
  liveSession,
  minuteOfSamples,
  openMainView,
  publish,
  scanWithThreeDevices,
  settle,
  SCREENSHOTS,
  setReply,
} from "./main-view-support";

const details = {
  battery: { level: 82 },
  device_info: { sensor_location: "Chest", manufacturer: "Quellmora Labs", model: "QM-HR1", firmware: "" },
};
const MANUAL_DISCONNECT = { connection: { state: "Disconnected", device_id: null, message: "用户手动断开" }, devices: [], device: null, samples: [], battery: null, device_info: null };

test("the empty scan card offers the scan", async ({ page }) => {
  await openMainView(page);
  const pane = page.getByRole("region", { name: "设备列表" });
  await expect(pane.getByRole("heading", { name: "设备列表" })).toBeVisible();
  await expect(pane.locator(".pane-count")).toHaveText("");
  const card = pane.locator(".scan-card");
  await expect(card).toHaveAttribute("aria-live", "polite");
  await expect(card).toHaveClass(/empty/);
  // Measured once the entrance has grown the card to its full scale.
  await expect.poll(async () => (await card.boundingBox())!.height).toBeGreaterThanOrEqual(286);
  await expect(card.getByRole("button", { name: "查找附近的蓝牙设备" })).toBeVisible();
  await expect(page.locator(".app-footer")).toHaveText("v0.0.1");
  const logged = (await calls(page)).filter((c) => c.cmd === "frontend_debug_log").map((c) => c.args.message);
  const href = new URL("/index.html", page.url()).href;
  expect(logged).toEqual([
    `main loaded {"href":"${href}","floatingFlag":false,"currentWindow":"main","currentWebview":"main"}`,
    `App route decision {"href":"${href}","floatingFlag":false,"view":null,"windowLabel":"main","webviewLabel":"main","isFloatingView":false}`,
  ]);
  await settle(page);
  await page.screenshot({ path: `${SCREENSHOTS}/main-empty-light.png` });
});

test("a page opened on a live stream shows it without the idle scan card first", async ({ page }) => {
  // Notes whether the device pane (the idle page) was ever drawn.
  await page.addInitScript(() => {
    const w = window as unknown as { __sawDevicePane: boolean };
    w.__sawDevicePane = false;
    new MutationObserver(() => {
      if (document.querySelector(".device-pane")) w.__sawDevicePane = true;
    }).observe(document, { childList: true, subtree: true });
  });
  const device = { id: "6f1c2d4e-0000-4000-8000-000000000002", name: "Polar H10 8A2C19", has_heart_rate_service: true };
  const samples = minuteOfSamples(Date.now(), device.id);
  await openMainView(page, { session: sessionJson({ ...liveSession(device, [device], "心率通知已订阅", details), samples }) });
  await expect(page.locator(".working-area.monitor-only")).toBeVisible();
  await expect(page.locator(".readout-device")).toHaveText(device.name);
  await expect(page.locator(".bpm-figure")).toHaveText(String(samples[59].bpm));
  expect(await page.evaluate(() => (window as unknown as { __sawDevicePane: boolean }).__sawDevicePane)).toBe(false);
});

test("until a snapshot of the core's session arrives, the working area stays empty", async ({ page }) => {
  // An answer that is no snapshot, as good as none.
  await openMainView(page, { replies: { get_session_snapshot: null } });
  await expect(page.locator(".working-area.waiting")).toBeAttached();
  await expect(page.locator(".working-area > *")).toHaveCount(0);
  await publish(page, {});
  await expect(page.locator(".working-area.connection-only .scan-card")).toBeVisible();
});

test("scanning lists three devices with their signal and age", async ({ page }) => {
  await openMainView(page);
  await scanWithThreeDevices(page);
  await expect(page.locator(".pane-count")).toHaveText("扫描中 · 3");
  await expect(page.getByText("正在搜索中")).toBeVisible();
  await expect(page.getByRole("button", { name: "停止" })).toBeVisible();
  const rows = page.locator(".device-row");
  // Ages are drawn, not ticked: a slow machine may already show a second or two.
  await expect(rows.nth(0).locator(".device-meta")).toHaveText(/^-48 dBm · 强 · (刚刚|\d+s 前)$/);
  await expect(rows.nth(1).locator(".device-meta")).toHaveText(/^-63 dBm · 中 · \d+s 前$/);
  await expect(rows.nth(2).locator(".device-name")).toHaveText("未命名设备");
  await expect(rows.nth(2).locator(".device-meta")).toHaveText(/^-- dBm · 未知 · \d+s 前$/);
  await expect(rows.nth(0)).toHaveClass(/selected/);

  // Keyboard selection: Space on a focused row selects it without connecting.
  await rows.nth(1).locator(".device-select").focus();
  await page.keyboard.press("Space");
  await expect(rows.nth(1)).toHaveClass(/selected/);
  await expect(rows.nth(0)).not.toHaveClass(/selected/);
  expect((await calls(page)).some((c) => c.cmd === "connect_device")).toBe(false);

  await settle(page);
  await page.screenshot({ path: `${SCREENSHOTS}/main-scanning-light.png` });

  await page.getByRole("button", { name: "停止" }).click();
  await expectAsked(page, "stop_scan");
  await publish(page, { connection: { state: "Idle", message: "扫描已停止" } });
  await expect(page.locator(".pane-count")).toHaveText("3 个结果");
  await expect(page.getByRole("button", { name: "查找附近的蓝牙设备" })).toBeVisible();
});

test("a connecting row shows the progress message and every connect button is disabled", async ({ page }) => {
  await openMainView(page);
  const devices = await scanWithThreeDevices(page);
  const rows = page.locator(".device-row");
  await rows.nth(1).getByRole("button", { name: "连接" }).click();
  await expectAsked(page, "connect_device", { deviceId: devices[1].id });
  await publish(page, { connection: { state: "Connecting", device_id: devices[1].id, message: "准备连接" } });

  const busy = rows.nth(1).locator(".connect-button");
  await expect(busy).toHaveText("准备连接");
  await expect(busy).toHaveAttribute("aria-busy", "true");
  await expect(rows.nth(1)).toHaveClass(/selected/);
  await publish(page, { connection: { state: "Connecting", device_id: devices[1].id, message: "正在发现服务" } });
  await expect(busy).toHaveText("正在发现服务");
  for (const index of [0, 1, 2]) await expect(rows.nth(index).locator(".connect-button")).toBeDisabled();
  await expect(rows.nth(0).locator(".connect-button")).toHaveText("连接");
  await expect(rows.nth(2).locator(".connect-button")).toHaveText("连接");
  expect((await calls(page)).filter((c) => c.cmd === "connect_device")).toEqual([
    { cmd: "connect_device", args: { deviceId: devices[1].id } },
  ]);
  await settle(page);
  await page.screenshot({ path: `${SCREENSHOTS}/main-connecting-light.png` });
});

for (const theme of ["light", "dark"] as const) {
  test(`the live panel with a minute of samples and the hover tooltip (${theme})`, async ({ page }) => {
    await openMainView(page, { theme });
    await expect(page.locator("html")).toHaveAttribute("data-theme", theme);
    const device = await goLive(page, "心率通知已订阅", details);

    await expect(page.locator(".readout-device")).toHaveText(device.name!);
    const last = minuteOfSamples(Date.now(), device.id).at(-1)!;
    await expect(page.locator(".bpm-figure")).toHaveText(String(last.bpm));
    await expect(page.locator(".readout-value")).toHaveAttribute("aria-live", "polite");
    await expect(page.locator(".readout-message")).toHaveText("心率通知已订阅");
    await expect(page.locator(".chart-age")).toHaveText("最近 60 秒 · 刚刚");
    await expect(page.getByRole("img", { name: "最近 60 秒心率趋势" })).toBeVisible();
    const d = await page.locator(".chart-curve").getAttribute("d");
    expect(d!.match(/C/g)).toHaveLength(59);
    expect(d).toMatch(/^M4\.0 [\d.]+ C/);

    const cells = page.locator(".metric-cell:not(.wide)");
    await expect(cells).toHaveText(["电量82%", "佩戴--", "传感器Chest", "厂商Quellmora Labs", "型号QM-HR1", "固件--"]);
    await expect(page.getByRole("switch", { name: "显示菜单栏心率" })).toHaveAttribute("aria-checked", "true");
    await expect(page.getByRole("switch", { name: "显示心率悬浮窗" })).toHaveAttribute("aria-checked", "false");

    // Hover at the middle of the chart: the tooltip names the nearest sample.
    await settle(page);
    const chart = page.locator(".trend-chart");
    const box = (await chart.boundingBox())!;
    const x = box.x + box.width * ((4 + (30 / 59) * 512) / 520);
    await page.mouse.move(x, box.y + box.height / 2);
    const samples = minuteOfSamples(Date.now(), device.id);
    await expect(page.locator(".chart-tooltip strong")).toHaveText(`${samples[30].bpm} BPM`);
    await expect(page.locator(".chart-tooltip span")).toHaveText(/^\d\d:\d\d:\d\d$/);
    const tip = (await page.locator(".chart-tooltip").boundingBox())!;
    expect(tip.width).toBeCloseTo(88, 0);
    expect(tip.height).toBeCloseTo(38, 0);
    expect(tip.x + tip.width / 2).toBeCloseTo(x, -1);
    expect(tip.y).toBeCloseTo(box.y - 42, 0);
    // The marker sits on the curve at the pointer's x.
    const marker = (await page.locator(".chart-marker").boundingBox())!;
    expect(marker.x + marker.width / 2).toBeCloseTo(x, 0);
    await page.screenshot({ path: `${SCREENSHOTS}/main-live-${theme}.png` });

    // At the right end the marker takes the newest sample and the tooltip stays over the card.
    await page.mouse.move(box.x + box.width - 1, box.y + box.height / 2);
    await expect(page.locator(".chart-tooltip strong")).toHaveText(`${samples[59].bpm} BPM`);
    const endTip = (await page.locator(".chart-tooltip").boundingBox())!;
    expect(endTip.x + endTip.width).toBeLessThanOrEqual(box.x + box.width + 0.5);

    await page.mouse.move(box.x + box.width / 2, box.y - 120);
    await expect(page.locator(".chart-tooltip")).toHaveCount(0);
  });
}

test("disconnecting asks for confirmation first", async ({ page }) => {
  await openMainView(page);
  await goLive(page);
  await page.getByRole("button", { name: "断开" }).click();
  const popover = page.getByRole("dialog", { name: "确认断开连接" });
  await expect(popover).toContainText("确认断开当前设备？");
  await expect(popover.getByRole("button", { name: "取消" })).toBeFocused();
  await settle(page);
  await page.screenshot({ path: `${SCREENSHOTS}/main-disconnect-confirm-light.png` });
  await popover.getByRole("button", { name: "取消" }).click();
  await expect(popover).toHaveCount(0);
  expect((await calls(page)).some((c) => c.cmd === "disconnect_device")).toBe(false);

  await page.getByRole("button", { name: "断开" }).click();
  await page.getByRole("dialog", { name: "确认断开连接" }).getByRole("button", { name: "断开" }).click();
  await expectAsked(page, "disconnect_device");
  await publish(page, MANUAL_DISCONNECT);
  await expect(page.locator(".working-area.connection-only")).toBeVisible();
  expect((await calls(page)).filter((c) => c.cmd === "disconnect_device")).toHaveLength(1);
});

test("the settings panel switches the menu bar and the overlay", async ({ page }) => {
  await openMainView(page, { replies: { set_heart_rate_tray_visible: false, set_floating_window_visible: true } });
  await page.getByRole("button", { name: "打开设置" }).click();
  await expect(page.locator(".working-area.settings-only")).toBeVisible();
  await expect(page.locator(".toolbar")).toHaveCount(0);
  await expect(page.getByRole("heading", { name: "设置" })).toBeVisible();
  await expect(page.getByRole("button", { name: "设置", exact: true })).toHaveCount(0);

  await page.getByRole("switch", { name: "显示菜单栏心率" }).click();
  await expect(page.getByRole("switch", { name: "显示菜单栏心率" })).toHaveAttribute("aria-checked", "false");
  await expect(page.getByText("已隐藏")).toBeVisible();

  await page.getByRole("switch", { name: "显示悬浮框" }).click();
  await expect(page.getByRole("switch", { name: "显示悬浮框" })).toHaveAttribute("aria-checked", "true");
  await expect(page.getByText("置顶显示")).toBeVisible();
  await page.getByRole("button", { name: "设置", exact: true }).click();
  await settle(page);
  await page.screenshot({ path: `${SCREENSHOTS}/main-settings-light.png` });

  // Hiding the overlay closes its style editor first.
  await setReply(page, "set_floating_window_visible", false);
  await page.getByRole("switch", { name: "显示悬浮框" }).click();
  await expect(page.getByRole("switch", { name: "显示悬浮框" })).toHaveAttribute("aria-checked", "false");
  // What the page asks at start and the outputs' commands, none of which this test drives.
  const startUpCommands = [
    "get_output_settings",
    "set_browser_source_style",
    "get_desktop_state",
    "get_session_snapshot",
    "get_start_connection",
  ];
  const relevant = (await calls(page)).filter(
    (c) => c.cmd !== "frontend_debug_log" && !c.cmd.startsWith("plugin:app") && !startUpCommands.includes(c.cmd),
  );
  expect(relevant).toEqual([
    { cmd: "set_heart_rate_tray_visible", args: { visible: false } },
    { cmd: "set_floating_window_visible", args: { visible: true } },
    { cmd: "set_floating_settings_window_visible", args: { visible: true } },
    { cmd: "set_floating_settings_window_visible", args: { visible: false } },
    { cmd: "set_floating_window_visible", args: { visible: false } },
  ]);

  await page.getByRole("button", { name: "返回主界面" }).click();
  await expect(page.locator(".toolbar")).toBeVisible();
});

test("the appearance switcher applies, stores and asks the shell", async ({ page }) => {
  await page.emulateMedia({ colorScheme: "light" });
  await openMainView(page);
  const group = page.getByRole("group", { name: "外观模式" });
  await expect(group.getByRole("button", { name: "跟随" })).toHaveAttribute("aria-pressed", "true");
  await expect(group.getByRole("button", { name: "跟随" })).toHaveAttribute("title", "跟随系统：亮色");
  await group.getByRole("button", { name: "深色" }).click();
  await expect(page.locator("html")).toHaveAttribute("data-theme", "dark");
  expect(await page.evaluate(() => localStorage.getItem("heart-rate-theme-mode"))).toBe("dark");
  await expect(group.getByRole("button", { name: "跟随" })).toHaveAttribute("title", "跟随系统：深色");
  await expect(page.locator("body")).toHaveCSS("background-color", "rgb(17, 17, 17)");
  await settle(page);
  await page.screenshot({ path: `${SCREENSHOTS}/main-empty-dark.png` });

  await group.getByRole("button", { name: "跟随" }).click();
  await expect(page.locator("html")).toHaveAttribute("data-theme", "");
  await expect(page.locator("body")).toHaveCSS("background-color", "rgb(255, 255, 255)");
  const themes = (await calls(page)).filter((c) => c.cmd === "plugin:app|set_app_theme").map((c) => c.args.theme);
  expect(themes.slice(-2)).toEqual(["dark", null]);
});

test("under reduced motion nothing is animated", async ({ page }) => {
  await page.emulateMedia({ reducedMotion: "reduce" });
  await openMainView(page);
  const devices = await scanWithThreeDevices(page);
  await goLiveAgain(page, devices);
  expect(await page.evaluate(() => document.getAnimations().length)).toBe(0);
});

async function goLiveAgain(page: Page, devices: Array<{ id: string }>) {
  const [device] = devices;
  await page.locator(".device-row").first().getByRole("button", { name: "连接" }).click();
  await publish(page, liveSession(device, devices, "心率通知已订阅", details));
  await expect(page.locator(".working-area.monitor-only")).toBeVisible();
  for (const sample of minuteOfSamples(Date.now(), device.id).slice(0, 3)) await emitSample(page, sample);
  await expect(page.locator(".bpm-figure")).not.toHaveText("--");
}

test("in a plain browser the page still works and a scan says it needs the desktop app", async ({ page }) => {
  const errors: string[] = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.route("https://quellmora.app/latest.json", (route) => route.fulfill({ status: 404, body: "" }));
  await page.goto("/index.html");
  await page.getByRole("button", { name: "查找附近的蓝牙设备" }).click();
  await expect(page.getByRole("button", { name: "查找附近的蓝牙设备" })).toBeVisible();
  await expect(page.locator(".pane-count")).toHaveText("");
  await expect(page.locator(".scan-card .scan-failure")).toHaveText("当前不在桌面应用中：真实蓝牙（BLE）功能需要以 Quellmora 桌面应用运行。");
  expect(errors).toEqual([]);
});

const START_SEARCH = "正在连接上次的设备「Quellmora HR」… (1/12)";
const REMEMBERED = { id: "C0:FF:EE:00:00:01", name: "Quellmora HR", has_heart_rate_service: true };

test("a start with a remembered sensor searches in the scan card and stops like a scan", async ({ page }) => {
  // The core began the start search before the page loaded.
  await openMainView(page, {
    session: sessionJson({
      connection: { state: "Connecting", device_id: REMEMBERED.id, message: START_SEARCH },
      device: REMEMBERED,
      start_search: START_SEARCH,
      reconnection: { attempt: 1, attempts: 12 },
    }),
  });
  const card = page.locator(".scan-card");
  await expect(card.locator(".scan-status")).toHaveText(START_SEARCH);
  await page.getByRole("button", { name: "停止" }).click();
  await expectAsked(page, "stop_scan");
  await publish(page, { connection: { state: "Idle", message: "扫描已停止" }, start_search: null, reconnection: null });
  await expect(card.getByRole("button", { name: "查找附近的蓝牙设备" })).toBeVisible();
  await expect(card.locator(".scan-status")).toHaveCount(0);
});

test("the settings switch connecting at start off and name the sensor it applies to", async ({ page }) => {
  await openMainView(page, {
    replies: {
      get_start_connection: { autoConnect: true, sensor: { id: "C0:FF:EE:00:00:01", name: "Quellmora HR" } },
      set_auto_connect_enabled: { autoConnect: false, sensor: { id: "C0:FF:EE:00:00:01", name: "Quellmora HR" } },
    },
  });
  await page.getByRole("button", { name: "打开设置" }).click();
  const toggle = page.getByRole("switch", { name: "启动时自动连接" });
  await expect(toggle).toHaveAttribute("aria-checked", "true");
  await expect(page.getByText("启动时连接「Quellmora HR」")).toBeVisible();
  await toggle.click();
  await expect(toggle).toHaveAttribute("aria-checked", "false");
  expect((await calls(page)).filter((c) => c.cmd === "set_auto_connect_enabled")).toEqual([
    { cmd: "set_auto_connect_enabled", args: { enabled: false } },
  ]);

  await setReply(page, "set_auto_connect_enabled", { error: "保存设置失败: read-only file system" });
  await toggle.click();
  await expect(page.getByRole("alert")).toHaveText("保存设置失败: read-only file system");
  await expect(toggle).toHaveAttribute("aria-checked", "false");
});

async function openSettingsWithKeepTrying(page: Page, theme: "light" | "dark") {
  await openMainView(page, {
    theme,
    replies: {
      get_start_connection: { autoConnect: true, keepTrying: false, sensor: null },
      set_keep_trying_enabled: { autoConnect: true, keepTrying: true, sensor: null },
    },
  });
  await page.getByRole("button", { name: "打开设置" }).click();
  return page.getByRole("switch", { name: "持续重连" });
}

for (const theme of ["light", "dark"] as const) {
  test(`持续重连 is off by default, explained, and switched by keyboard (${theme})`, async ({ page }) => {
    const toggle = await openSettingsWithKeepTrying(page, theme);
    await expect(toggle).toHaveAttribute("aria-checked", "false");
    await expect(toggle).toHaveAccessibleDescription("自动重连失败后，每 30 秒查找一次同一设备，最长 1 小时");
    await toggle.focus();
    await page.keyboard.press("Space");
    await expect(toggle).toHaveAttribute("aria-checked", "true");
    expect((await calls(page)).filter((c) => c.cmd === "set_keep_trying_enabled")).toEqual([
      { cmd: "set_keep_trying_enabled", args: { enabled: true } },
    ]);
    await settle(page);
    await page.screenshot({ path: `${SCREENSHOTS}/main-settings-keep-trying-${theme}.png` });
  });

  test(`after the quick attempts, 持续重连 shows its slow search in the card (${theme})`, async ({ page }) => {
    const text = "持续重连中：每 30 秒查找「Quellmora HR」（剩余 60 分钟）";
    await openMainView(page, {
      theme,
      session: sessionJson({
        connection: { state: "Disconnected", device_id: REMEMBERED.id, message: text },
        device: REMEMBERED,
        start_search: text,
        keep_trying: true,
        last_error: "Reconnect device not found",
      }),
    });
    const card = page.locator(".scan-card");
    await expect(card.locator(".scan-status")).toHaveText(text);
    await expect(card).toHaveAttribute("aria-live", "polite");
    await expect(page.locator(".pane-count")).toHaveText("持续重连");
    await expect(card.locator(".scan-orb")).not.toHaveClass(/scanning/);
    await expect(card.locator(".scan-failure")).toHaveCount(0);
    await settle(page);
    await page.screenshot({ path: `${SCREENSHOTS}/main-keep-trying-${theme}.png` });

    await page.getByRole("button", { name: "停止" }).click();
    await expectAsked(page, "stop_scan");
    await publish(page, { connection: { state: "Idle", message: "扫描已停止" }, start_search: null, keep_trying: false });
    await expect(card.getByRole("button", { name: "查找附近的蓝牙设备" })).toBeVisible();
    await expect(card.locator(".scan-status")).toHaveCount(0);
  });
}

test("a failed change of 持续重连 is shown and leaves the switch as it was", async ({ page }) => {
  const toggle = await openSettingsWithKeepTrying(page, "light");
  await setReply(page, "set_keep_trying_enabled", { error: "保存设置失败: read-only file system" });
  await toggle.click();
  await expect(page.getByRole("alert")).toHaveText("保存设置失败: read-only file system");
  await expect(toggle).toHaveAttribute("aria-checked", "false");
  // The neighbour keeps its own text.
  await expect(page.getByText("连接过的设备会在启动时自动连接")).toBeVisible();
});
