import { expect, test, type Page } from "@playwright/test";
import {
  SCREENSHOTS,
  overlayScreenshot,
  SETTINGS_KEY,
  TEMPLATE_KEY,
  blockStorageEvents,
  bridgeEmits,
  callsNamed,
  emittedSettings,
  forwardEmitsFrom,
  openView,
  storedSettings,
} from "./floating-helpers";

test.use({ viewport: { width: 460, height: 600 } });

const STANDARD = {
  template: "standard",
  fontSize: 44,
  fontWeight: 900,
  radius: 18,
  backgroundWidth: 190,
  backgroundHeight: 104,
  backgroundStart: "#ff2d3f",
  backgroundEnd: "#b9182b",
  backgroundMode: "gradient",
  backgroundOpacity: 100,
  textColor: "#ffffff",
  iconStyle: "none",
  iconSize: 24,
  iconColor: "#ffffff",
  bpmColor: "#ffffff",
  unitSize: 13,
  unitColor: "#ffffff",
  showStatus: true,
  showHeartRate: true,
  showUnit: true,
};

const MINI = {
  ...STANDARD,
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

const pressed = (page: Page, name: string) => page.getByRole("button", { name, exact: true });

// The last record sent must be the one stored: the overlay sees the same by either path.
async function lastApplied(page: Page) {
  const sent = await emittedSettings(page);
  const stored = await storedSettings(page);
  expect(sent.at(-1)).toEqual(stored);
  expect(await page.evaluate((key) => localStorage.getItem(key), TEMPLATE_KEY)).toBe(stored?.template);
  return stored;
}

for (const scheme of ["light", "dark"] as const) {
  test(`the editor window in the ${scheme} appearance`, async ({ page }) => {
    await page.emulateMedia({ colorScheme: scheme });
    await openView(page, "floating-settings");
    await expect(page.getByRole("heading", { name: "悬浮窗设置" })).toBeVisible();
    const frame = await page.evaluate(() => {
      const panel = getComputedStyle(document.querySelector(".fs-window")!);
      return {
        radius: panel.borderRadius,
        background: panel.backgroundColor,
        page: getComputedStyle(document.body).backgroundColor,
        titleBar: Math.round(document.querySelector(".fs-titlebar")!.getBoundingClientRect().height),
      };
    });
    expect(frame).toEqual({
      radius: "18px",
      background: scheme === "light" ? "rgb(255, 255, 255)" : "rgb(17, 17, 17)",
      page: "rgba(0, 0, 0, 0)",
      titleBar: 34,
    });
    await expect(page.getByRole("button", { name: "完成" })).toBeInViewport();
    await expect(page.getByTitle("关闭", { exact: true })).toBeVisible();
    await page.screenshot({ path: `${SCREENSHOTS}/floating-settings-${scheme}.png`, omitBackground: true });
  });
}

for (const scheme of ["light", "dark"] as const) {
  test(`the custom colour pickers show a focus ring from the keyboard (${scheme})`, async ({ page }) => {
    await page.emulateMedia({ colorScheme: scheme });
    await openView(page, "floating-settings");
    for (const name of ["自定义字体颜色", "自定义背景色"]) {
      const picker = page.getByLabel(name, { exact: true });
      const swatch = page.locator(".fs-swatch--custom").filter({ has: picker });
      await expect(swatch).toHaveCSS("outline-style", "none");
      // Reached by Tab from the control before it, as a keyboard user does.
      await picker.evaluate((input) => {
        const all = [...document.querySelectorAll<HTMLElement>("button, input, [tabindex]")];
        all[all.indexOf(input) - 1].focus();
      });
      await page.keyboard.press("Tab");
      await expect(picker).toBeFocused();
      await expect(swatch).toHaveCSS("outline-style", "solid");
      await expect(swatch).toHaveCSS("outline-width", "2px");
      if (name === "自定义背景色") {
        await swatch.scrollIntoViewIfNeeded();
        await page.screenshot({ path: `${SCREENSHOTS}/floating-settings-picker-focus-${scheme}.png`, omitBackground: true });
      }
    }
  });
}

test("a storage that refuses leaves the editor working", async ({ page }) => {
  await openView(page, "floating-settings", {
    setup: (p) =>
      p.addInitScript(() => {
        Storage.prototype.getItem = () => {
          throw new DOMException("denied", "SecurityError");
        };
        Storage.prototype.setItem = () => {
          throw new DOMException("full", "QuotaExceededError");
        };
      }),
  });
  const mini = page.getByRole("button", { name: "Mini" });
  await mini.click();
  await expect(mini).toHaveAttribute("aria-pressed", "true");
  expect((await emittedSettings(page)).at(-1)).toEqual(MINI);
});

test("the controls show the stored record", async ({ page }) => {
  const stored = { ...STANDARD, textColor: "#FFFFFF", iconStyle: "bolt", fontSize: 50, backgroundMode: "transparent" };
  await openView(page, "floating-settings", { storage: { [SETTINGS_KEY]: JSON.stringify(stored) } });
  await expect(page.getByRole("button", { name: "字体颜色 #ffffff" })).toHaveAttribute("aria-pressed", "true");
  await expect(page.getByTitle("自定义字体颜色")).toHaveAttribute("data-active", "false");
  await expect(page.getByRole("button", { name: "背景透明" })).toHaveAttribute("aria-pressed", "true");
  await expect(page.getByRole("button", { name: "背景色 #ff2d3f" })).toHaveAttribute("aria-pressed", "false");
  await expect(pressed(page, "闪电")).toHaveAttribute("aria-pressed", "true");
  await expect(pressed(page, "图标")).toHaveAttribute("aria-pressed", "true");
  await expect(page.getByRole("slider", { name: "字号大小" })).toHaveValue("50");
  await expect(page.locator(".fs-cell").filter({ has: page.getByRole("slider", { name: "字号大小" }) })).toContainText("50");
});

test("choosing Mini applies, stores and sends the whole preset", async ({ page }) => {
  await openView(page, "floating-settings");
  await page.getByRole("button", { name: /Mini/ }).click();
  expect(await lastApplied(page)).toEqual(MINI);
  await expect(page.getByRole("button", { name: /Mini/ })).toHaveAttribute("aria-pressed", "true");
  await expect(page.getByRole("button", { name: /标准/ })).toHaveAttribute("aria-pressed", "false");
  await page.screenshot({ path: `${SCREENSHOTS}/floating-settings-mini.png`, omitBackground: true });
});

test("the icon module turns off to none and back on to heart", async ({ page }) => {
  await openView(page, "floating-settings");
  await pressed(page, "闪电").click();
  expect(await lastApplied(page)).toMatchObject({ iconStyle: "bolt" });
  await expect(pressed(page, "图标")).toHaveAttribute("aria-pressed", "true");
  await pressed(page, "图标").click();
  expect(await lastApplied(page)).toMatchObject({ iconStyle: "none" });
  await pressed(page, "图标").click();
  expect(await lastApplied(page)).toMatchObject({ iconStyle: "heart" });
  await expect(pressed(page, "心率")).toHaveAttribute("aria-pressed", "true");

  for (const [name, field] of [["LIVE", "showStatus"], ["心率数字", "showHeartRate"], ["单位", "showUnit"]]) {
    await pressed(page, name).click();
    expect(await lastApplied(page)).toMatchObject({ [field]: false });
    await expect(pressed(page, name)).toHaveAttribute("aria-pressed", "false");
  }
});

test("a slider saves and sends one record per step", async ({ page }) => {
  await openView(page, "floating-settings");
  const slider = page.getByRole("slider", { name: "圆角" });
  await slider.focus();
  for (let step = 0; step < 3; step++) await page.keyboard.press("ArrowRight");
  expect((await emittedSettings(page)).map((record) => record.radius)).toEqual([19, 20, 21]);
  expect(await lastApplied(page)).toMatchObject({ radius: 21 });

  const width = page.getByRole("slider", { name: "背景宽度" });
  const box = (await width.boundingBox())!;
  await page.mouse.move(box.x + box.width - 2, box.y + box.height / 2);
  await page.mouse.down();
  for (let x = box.width - 2; x > box.width / 2; x -= 10) await page.mouse.move(box.x + x, box.y + box.height / 2);
  await page.mouse.up();
  const widths = (await emittedSettings(page)).map((record) => record.backgroundWidth).filter((value) => value !== 190);
  expect(widths.length).toBeGreaterThan(3);
  expect(await lastApplied(page)).toMatchObject({ backgroundWidth: widths.at(-1) });
  const fill = await width.evaluate((element) => (element as HTMLElement).style.getPropertyValue("--fs-fill"));
  expect(fill).toBe(`${(((widths.at(-1) as number) - 88) / (190 - 88)) * 100}%`);
});

test("a text colour sets the number, icon, unit and status colours", async ({ page }) => {
  await openView(page, "floating-settings");
  await page.getByRole("button", { name: "字体颜色 #171717" }).click();
  expect(await lastApplied(page)).toMatchObject({
    textColor: "#171717",
    bpmColor: "#171717",
    iconColor: "#171717",
    unitColor: "#171717",
  });
  await expect(page.getByRole("button", { name: "字体颜色 #171717" })).toHaveAttribute("aria-pressed", "true");

  await page.getByLabel("自定义字体颜色").fill("#3366cc");
  expect(await lastApplied(page)).toMatchObject({ textColor: "#3366cc", bpmColor: "#3366cc" });
  await expect(page.getByTitle("自定义字体颜色")).toHaveAttribute("data-active", "true");
});

test("background colours: solid at full opacity, transparent keeps the colour", async ({ page }) => {
  await openView(page, "floating-settings", {
    storage: { [SETTINGS_KEY]: JSON.stringify({ ...STANDARD, backgroundOpacity: 40 }) },
  });
  const green = page.getByRole("button", { name: "背景色 #18a957" });
  await green.click();
  expect(await lastApplied(page)).toMatchObject({
    backgroundStart: "#18a957",
    backgroundEnd: "#18a957",
    backgroundMode: "solid",
    backgroundOpacity: 100,
  });
  await page.getByRole("button", { name: "背景透明" }).click();
  expect(await lastApplied(page)).toMatchObject({ backgroundStart: "#18a957", backgroundMode: "transparent" });
  await expect(green).toHaveAttribute("aria-pressed", "false");
  await green.click();
  await expect(green).toHaveAttribute("aria-pressed", "true");
  await expect(page.getByRole("button", { name: "背景透明" })).toHaveAttribute("aria-pressed", "false");

  await page.getByLabel("自定义背景色").fill("#123456");
  expect(await lastApplied(page)).toMatchObject({ backgroundStart: "#123456", backgroundMode: "solid" });
  await expect(page.getByTitle("自定义背景色")).toHaveAttribute("data-active", "true");
});

test("恢复默认 restores every standard field", async ({ page }) => {
  await openView(page, "floating-settings", { storage: { [SETTINGS_KEY]: JSON.stringify({ ...MINI, textColor: "#000000" }) } });
  await page.getByRole("button", { name: "恢复默认" }).click();
  expect(await lastApplied(page)).toEqual(STANDARD);
});

test("完成, the close button and the title bar talk to the shell", async ({ page }) => {
  await openView(page, "floating-settings");
  await page.getByRole("button", { name: "Mini" }).click();
  await page.getByRole("button", { name: "完成" }).click();
  await page.getByRole("button", { name: "关闭", exact: true }).click();
  expect(await callsNamed(page, "set_floating_settings_window_visible")).toEqual([
    { cmd: "set_floating_settings_window_visible", args: { visible: false } },
    { cmd: "set_floating_settings_window_visible", args: { visible: false } },
  ]);
  expect(await callsNamed(page, "plugin:window|start_dragging")).toHaveLength(0);
  expect(await storedSettings(page)).toEqual(MINI);

  const title = (await page.getByRole("heading", { name: "悬浮窗设置" }).boundingBox())!;
  await page.mouse.move(title.x + 10, title.y + title.height / 2);
  await page.mouse.down();
  await page.mouse.up();
  await expect.poll(async () => (await callsNamed(page, "plugin:window|start_dragging")).length).toBe(1);
});

test.describe("the overlay follows the editor", () => {
  const numberSize = (overlay: Page) =>
    overlay.locator(".floating-number").evaluate((element) => getComputedStyle(element).fontSize);

  test("through the storage change", async ({ context }) => {
    const overlay = await context.newPage();
    await overlay.setViewportSize({ width: 190, height: 104 });
    await openView(overlay, "floating");
    const editor = await context.newPage();
    await openView(editor, "floating-settings");

    await editor.getByRole("button", { name: "字体颜色 #171717" }).click();
    await editor.getByRole("button", { name: "背景色 #ffffff" }).click();
    await expect(overlay.locator(".floating-number")).toHaveCSS("color", "rgb(23, 23, 23)");
    await expect(overlay.locator(".floating-status")).toHaveCSS("color", "rgb(23, 23, 23)");
    await expect(overlay.locator(".floating-card")).toHaveCSS("background-color", "rgb(255, 255, 255)");
    await overlayScreenshot(overlay, "floating-after-editor");
  });

  test("through the sent event", async ({ context }) => {
    let overlay: Page | undefined;
    await bridgeEmits(context, () => overlay!);
    overlay = await context.newPage();
    await overlay.setViewportSize({ width: 190, height: 104 });
    await openView(overlay, "floating", { setup: blockStorageEvents });
    const editor = await context.newPage();
    await openView(editor, "floating-settings", { setup: forwardEmitsFrom });

    expect(await numberSize(overlay)).toBe("44px");
    await editor.getByRole("button", { name: /Mini/ }).click();
    await expect(overlay.locator(".floating-card")).toHaveAttribute("data-template", "mini");
    expect(await numberSize(overlay)).toBe("30px");
    await expect(overlay.locator(".floating-icon")).toBeVisible();
    await overlayScreenshot(overlay, "floating-mini-by-event");
  });
});
