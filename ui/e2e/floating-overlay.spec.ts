import { expect, test, type Page } from "@playwright/test";
import {
  overlayScreenshot,
  SETTINGS_KEY,
  TEMPLATE_KEY,
  callsNamed,
  debugLines,
  fakeEmit,
  fakePublish,
  fakeSample,
  openView,
} from "./floating-helpers";
import { sessionJson } from "../src/bridge/testing/session-json";

const SUBSCRIBED = { state: "Subscribed", device_id: "x", message: "已订阅" };

test.use({ viewport: { width: 190, height: 104 } });

const MINI = {
  template: "mini",
  fontSize: 30,
  fontWeight: 850,
  radius: 23,
  backgroundWidth: 138,
  backgroundHeight: 46,
  iconStyle: "heart",
  iconSize: 30,
  showStatus: false,
  showUnit: false,
};

// What the card looks like, read from the page as drawn.
function drawnCard(page: Page) {
  return page.evaluate(() => {
    const card = document.querySelector<HTMLElement>(".floating-card")!;
    const box = card.getBoundingClientRect();
    const style = getComputedStyle(card);
    const text = (selector: string) => card.querySelector(selector)?.textContent ?? null;
    const font = (selector: string) => {
      const element = card.querySelector(selector);
      if (!element) return null;
      const computed = getComputedStyle(element);
      return { size: computed.fontSize, weight: computed.fontWeight, color: computed.color };
    };
    const icon = card.querySelector(".floating-icon")?.getBoundingClientRect();
    return {
      width: Math.round(box.width),
      height: Math.round(box.height),
      background: style.backgroundImage,
      backgroundColor: style.backgroundColor,
      radius: style.borderRadius,
      direction: style.flexDirection,
      status: text(".floating-status-text"),
      number: text(".floating-number"),
      numberFont: font(".floating-number"),
      unit: text(".floating-unit"),
      unitFont: font(".floating-unit"),
      statusColor: font(".floating-status")?.color ?? null,
      iconSize: icon ? Math.round(icon.width) : null,
      iconColor: card.querySelector(".floating-icon") ? getComputedStyle(card.querySelector(".floating-icon")!).color : null,
    };
  });
}

const WHITE = "rgb(255, 255, 255)";
const RED_GRADIENT = "linear-gradient(135deg, rgb(255, 45, 63), rgb(185, 24, 43))";

test("empty storage draws the standard card on a transparent page", async ({ page }) => {
  await openView(page, "floating");
  await expect(page.locator(".floating-number")).toHaveText("--");
  expect(await drawnCard(page)).toEqual({
    width: 190,
    height: 104,
    background: RED_GRADIENT,
    backgroundColor: "rgba(0, 0, 0, 0)",
    radius: "18px",
    direction: "column",
    status: "WAIT",
    number: "--",
    numberFont: { size: "44px", weight: "900", color: WHITE },
    unit: "BPM",
    unitFont: { size: "13px", weight: "800", color: WHITE },
    statusColor: WHITE,
    iconSize: null,
    iconColor: null,
  });
  const pageFrame = await page.evaluate(() => ({
    marks: [document.documentElement.dataset.floatingWindow, document.body.dataset.floatingWindow],
    backgrounds: [getComputedStyle(document.documentElement).backgroundColor, getComputedStyle(document.body).backgroundColor],
    overflow: getComputedStyle(document.body).overflow,
    scrolls: document.documentElement.scrollHeight > innerHeight || document.documentElement.scrollWidth > innerWidth,
  }));
  expect(pageFrame).toEqual({
    marks: ["true", "true"],
    backgrounds: ["rgba(0, 0, 0, 0)", "rgba(0, 0, 0, 0)"],
    overflow: "hidden",
    scrolls: false,
  });
  expect(await callsNamed(page, "get_session_snapshot")).toHaveLength(1);
  const lines = await debugLines(page);
  expect(lines).toContain(`FloatingWindow mounted {"href":"${page.url()}"}`);
  await overlayScreenshot(page, "floating-standard");
});

test("the mini record draws a row with the heart icon and no status or unit", async ({ page }) => {
  await openView(page, "floating", { storage: { [SETTINGS_KEY]: JSON.stringify(MINI) } });
  await expect(page.locator(".floating-icon")).toBeVisible();
  expect(await drawnCard(page)).toMatchObject({
    width: 138,
    height: 46,
    background: RED_GRADIENT,
    radius: "23px",
    direction: "row",
    status: null,
    number: "--",
    numberFont: { size: "30px", weight: "850", color: WHITE },
    unit: null,
    iconSize: 30,
    iconColor: WHITE,
  });
  await overlayScreenshot(page, "floating-mini");
});

test("a corrupt record falls back to the template key and is removed", async ({ page }) => {
  await openView(page, "floating", { storage: { [SETTINGS_KEY]: "{broken", [TEMPLATE_KEY]: "mini" } });
  await expect(page.locator(".floating-card")).toHaveAttribute("data-template", "mini");
  expect(await drawnCard(page)).toMatchObject({
    width: 190,
    height: 104,
    direction: "row",
    status: "WAIT",
    numberFont: { size: "44px", weight: "900" },
    unit: "BPM",
    iconSize: null,
  });
  expect(await page.evaluate((key) => localStorage.getItem(key), SETTINGS_KEY)).toBeNull();
});

test("stored values out of range are repaired before drawing", async ({ page }) => {
  const stored = { fontSize: 100, unitSize: 20, textColor: "#000000", backgroundWidth: 400, iconStyle: "dot", iconSize: "30" };
  await openView(page, "floating", { storage: { [SETTINGS_KEY]: JSON.stringify(stored) } });
  const black = "rgb(0, 0, 0)";
  expect(await drawnCard(page)).toMatchObject({
    width: 190,
    numberFont: { size: "64px", color: black },
    unitFont: { size: "13px", color: black },
    statusColor: black,
    iconSize: 24,
    iconColor: black,
  });
});

test("a small window caps the card's size", async ({ page }) => {
  await page.setViewportSize({ width: 150, height: 86 });
  await openView(page, "floating");
  expect(await drawnCard(page)).toMatchObject({ width: 150, height: 86 });
});

test.describe("background modes", () => {
  const cases = [
    {
      name: "transparent",
      stored: { backgroundMode: "transparent", backgroundOpacity: 60 },
      background: "none",
      backgroundColor: "rgba(0, 0, 0, 0)",
    },
    {
      name: "gradient-opacity-0",
      stored: { backgroundOpacity: 0 },
      background: "linear-gradient(135deg, rgba(255, 45, 63, 0), rgba(185, 24, 43, 0))",
      backgroundColor: "rgba(0, 0, 0, 0)",
    },
    {
      name: "solid-half",
      stored: { backgroundMode: "solid", backgroundStart: "#18A957", backgroundOpacity: 50 },
      background: "none",
      backgroundColor: "rgba(24, 169, 87, 0.5)",
    },
  ];
  for (const { name, stored, background, backgroundColor } of cases) {
    test(name, async ({ page }) => {
      await openView(page, "floating", { storage: { [SETTINGS_KEY]: JSON.stringify(stored) } });
      await expect(page.locator(".floating-number")).toBeVisible();
      expect(await drawnCard(page)).toMatchObject({ background, backgroundColor, number: "--", unit: "BPM" });
      await overlayScreenshot(page, `floating-${name}`);
    });
  }
});

test("with every module off the card is an empty coloured shape", async ({ page }) => {
  const stored = { showStatus: false, showHeartRate: false, showUnit: false, iconStyle: "none" };
  await openView(page, "floating", { storage: { [SETTINGS_KEY]: JSON.stringify(stored) } });
  await expect(page.locator(".floating-card")).toBeVisible();
  expect(await drawnCard(page)).toMatchObject({ width: 190, height: 104, background: RED_GRADIENT, status: null, number: null, unit: null, iconSize: null });
  await expect(page.locator(".floating-value")).toBeEmpty();
  await overlayScreenshot(page, "floating-empty");
});

test.describe("heart-rate feed", () => {
  test("a sample turns WAIT into LIVE and later samples change only the number", async ({ page }) => {
    await openView(page, "floating");
    await expect(page.locator(".floating-status-text")).toHaveText("WAIT");
    await fakePublish(page, { connection: SUBSCRIBED });
    await expect(page.locator(".floating-status-text")).toHaveText("WAIT");
    await fakeSample(page, { bpm: 71, timestamp_ms: 1 });
    await expect(page.locator(".floating-status-text")).toHaveText("LIVE");
    await expect(page.locator(".floating-number")).toHaveText("71");
    await overlayScreenshot(page, "floating-live");

    await page.evaluate(() => {
      const w = window as unknown as { __mutations: string[] };
      w.__mutations = [];
      const number = document.querySelector(".floating-number")!;
      new MutationObserver((records) => {
        for (const record of records) {
          const inside = number === record.target || number.contains(record.target);
          w.__mutations.push(inside ? "number" : `${record.type} on ${(record.target as Element).className ?? "text"}`);
        }
      }).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
    });
    await fakeSample(page, { bpm: 128, timestamp_ms: 2 });
    await expect(page.locator(".floating-number")).toHaveText("128");
    const mutations = await page.evaluate(() => (window as unknown as { __mutations: string[] }).__mutations);
    expect(mutations.length).toBeGreaterThan(0);
    expect(new Set(mutations)).toEqual(new Set(["number"]));
    expect(await debugLines(page)).toContain('FloatingWindow feed {"state":"Subscribed","live":true,"stale":false}');
  });

  test("a stream under way shows at once; a lost link and a failure clear the value", async ({ page }) => {
    await openView(page, "floating", {
      session: sessionJson({ connection: SUBSCRIBED, samples: [{ bpm: 64, timestamp_ms: 5, device_id: "x" }] }),
    });
    await expect(page.locator(".floating-status-text")).toHaveText("LIVE");
    await expect(page.locator(".floating-number")).toHaveText("64");

    await fakePublish(page, {
      connection: { state: "Connecting", device_id: "x", message: "Auto reconnecting (1/12)" },
      samples: [],
    });
    await expect(page.locator(".floating-status-text")).toHaveText("WAIT");
    await expect(page.locator(".floating-number")).toHaveText("--");
    await fakePublish(page, { connection: SUBSCRIBED });
    await fakeSample(page, { bpm: 66, timestamp_ms: 6 });
    await expect(page.locator(".floating-status-text")).toHaveText("LIVE");

    await fakePublish(page, { connection: { state: "Failed", message: "连接失败: timeout" }, samples: [] });
    await expect(page.locator(".floating-status-text")).toHaveText("WAIT");
    await expect(page.locator(".floating-number")).toHaveText("--");
    const lines = await debugLines(page);
    expect(lines).toContain('FloatingWindow feed {"state":"Connecting","live":false,"stale":false}');
    expect(lines).toContain('FloatingWindow feed {"state":"Failed","live":false,"stale":false}');
  });

  test("a silent stream turns to WAIT with the number dimmed; the next sample is LIVE again", async ({ page }) => {
    await openView(page, "floating", { session: sessionJson({ connection: SUBSCRIBED }) });
    await fakeSample(page, { bpm: 83, timestamp_ms: 1 });
    const card = page.locator(".floating-card");
    await expect(page.locator(".floating-status-text")).toHaveText("LIVE");
    await expect(card).toHaveAttribute("data-stale", "false");

    // The core says the sensor has been silent too long.
    await fakePublish(page, { stale: true });
    await expect(page.locator(".floating-status-text")).toHaveText("WAIT");
    await expect(card).toHaveAttribute("data-stale", "true");
    await expect(page.locator(".floating-number")).toHaveText("83");
    await expect
      .poll(async () => Number(await page.locator(".floating-number").evaluate((e) => getComputedStyle(e).opacity)))
      .toBeLessThan(0.5);
    await overlayScreenshot(page, "floating-stale");

    await fakeSample(page, { bpm: 84, timestamp_ms: 2 });
    await expect(page.locator(".floating-status-text")).toHaveText("LIVE");
    await expect(card).toHaveAttribute("data-stale", "false");
    await expect(page.locator(".floating-number")).toHaveText("84");
  });

  test("a snapshot event before the answer wins over the answer", async ({ page }) => {
    await openView(page, "floating", {
      setup: (p) =>
        p.addInitScript(() => {
          const w = window as unknown as { __fakeReplies: Record<string, unknown>; __answer: (v: unknown) => void };
          w.__fakeReplies.get_session_snapshot = new Promise((resolve) => (w.__answer = resolve));
        }),
    });
    await expect.poll(async () => (await callsNamed(page, "get_session_snapshot")).length).toBe(1);
    await fakePublish(page, { connection: { state: "Disconnected", device_id: null, message: "用户手动断开" } });
    const live = sessionJson({ connection: SUBSCRIBED, samples: [{ bpm: 99, timestamp_ms: 1 }] });
    // The answer's handlers run in microtasks, before the next task.
    await page.evaluate(async (answer) => {
      (window as unknown as { __answer: (v: unknown) => void }).__answer(answer);
      await new Promise((resolve) => setTimeout(resolve, 0));
    }, live);
    await expect(page.locator(".floating-status-text")).toHaveText("WAIT");
    await expect(page.locator(".floating-number")).toHaveText("--");
  });

  test("a malformed style event does not blank the card", async ({ page }) => {
    await openView(page, "floating");
    await fakeEmit(page, "floating://settings", "not a record");
    await fakeEmit(page, "floating://settings", { fontSize: "huge", backgroundMode: 3 });
    const drawn = await drawnCard(page);
    expect(drawn).toMatchObject({ width: 190, height: 104, background: RED_GRADIENT, status: "WAIT", number: "--" });
  });

  test("a failed snapshot request is logged and leaves WAIT", async ({ page }) => {
    await openView(page, "floating", { replies: { get_session_snapshot: { error: "运行时不可用" } } });
    await expect.poll(() => debugLines(page)).toContain('FloatingWindow session snapshot failed {"error":"运行时不可用"}');
    await expect(page.locator(".floating-status-text")).toHaveText("WAIT");
  });
});

test.describe("buttons and dragging", () => {
  test("the buttons appear on hover and ask the shell for the editor and to hide", async ({ page }) => {
    await openView(page, "floating");
    const actions = page.locator(".floating-actions");
    await expect(actions).toHaveCSS("opacity", "0");
    await expect(actions).toHaveCSS("pointer-events", "none");
    await page.locator(".floating-card").hover();
    await expect(actions).toHaveCSS("opacity", "1");
    await overlayScreenshot(page, "floating-hover");

    await page.getByRole("button", { name: "样式设置" }).click();
    await page.getByRole("button", { name: "关闭悬浮窗" }).click();
    expect(await callsNamed(page, "set_floating_settings_window_visible")).toEqual([
      { cmd: "set_floating_settings_window_visible", args: { visible: true } },
    ]);
    expect(await callsNamed(page, "set_floating_window_visible")).toEqual([
      { cmd: "set_floating_window_visible", args: { visible: false } },
    ]);
    await expect(page.getByTitle("样式设置")).toHaveCount(1);
    await expect(page.getByTitle("关闭悬浮窗")).toHaveCount(1);
    expect(await callsNamed(page, "plugin:window|start_dragging")).toHaveLength(0);
  });

  test("keyboard focus reveals the buttons", async ({ page }) => {
    await openView(page, "floating");
    // The view renders after the load event; a Tab pressed before would find nothing to focus.
    await expect(page.getByTitle("样式设置")).toHaveCount(1);
    await page.keyboard.press("Tab");
    await expect(page.locator(".floating-actions")).toHaveCSS("opacity", "1");
  });

  test("a primary press on the card or the empty area starts a drag; others do not", async ({ page }) => {
    await page.setViewportSize({ width: 240, height: 140 });
    await openView(page, "floating");
    const drags = () => callsNamed(page, "plugin:window|start_dragging");

    await page.mouse.move(95, 70);
    await page.mouse.down({ button: "right" });
    await page.mouse.up({ button: "right" });
    expect(await drags()).toHaveLength(0);

    await page.mouse.down();
    await page.mouse.up();
    await expect.poll(async () => (await drags()).length).toBe(1);

    await page.mouse.move(4, 4);
    await page.mouse.down();
    await page.mouse.up();
    await expect.poll(async () => (await drags()).length).toBe(2);
  });
});
