import { expect, test } from "@playwright/test";
import { calls, openMainView, settle, SCREENSHOTS } from "./main-view-support";

test("a newer version opens the dialog, and the download goes to the system's opener", async ({ page }) => {
  await openMainView(page, {
    manifest: {
      version: "0.2.0",
      releaseDate: "2025-06-01",
      notes: "自动重连更稳定，悬浮窗支持更多样式。\n修复了深色模式下的若干显示问题。",
      downloads: {
        mac: "/downloads/Quellmora-0.2.0.dmg",
        windows: "https://cdn.quellmora.app/Quellmora-0.2.0.exe",
        linux: "/downloads/quellmora_0.2.0_amd64.deb",
      },
    },
  });
  const dialog = page.getByRole("dialog", { name: "v0.2.0" });
  await expect(dialog).toBeVisible();
  await expect(dialog).toHaveAttribute("aria-modal", "true");
  await expect(dialog.getByText("发现新版本")).toBeVisible();
  await expect(dialog.getByRole("region", { name: "更新内容" })).toContainText("自动重连更稳定");
  const badge = page.locator(".update-badge");
  await expect(badge).toHaveText("更新");
  await expect(badge).toHaveAttribute("title", "发现新版本 v0.2.0");
  await settle(page);
  await page.screenshot({ path: `${SCREENSHOTS}/update-dialog-light.png` });

  await dialog.getByRole("button", { name: "下载新版" }).click();
  await expect(dialog).toBeVisible();
  const opened = (await calls(page)).filter((c) => c.cmd === "plugin:opener|open_url");
  expect(opened).toEqual([{ cmd: "plugin:opener|open_url", args: { url: "https://quellmora.app/downloads/quellmora_0.2.0_amd64.deb" } }]);

  await dialog.getByRole("button", { name: "稍后" }).click();
  await expect(dialog).toHaveCount(0);
  await expect(badge).toBeVisible();
  await settle(page);
  await page.screenshot({ path: `${SCREENSHOTS}/update-badge-light.png`, clip: { x: 0, y: 0, width: 680, height: 80 } });
  await badge.click();
  // Focus moves into the dialog and Tab stays inside it.
  await expect(dialog).toBeFocused();
  for (let i = 0; i < 4; i += 1) await page.keyboard.press("Tab");
  expect(await dialog.evaluate((element) => element.contains(document.activeElement))).toBe(true);
  await expect(dialog).toBeVisible();
  await page.keyboard.press("Escape");
  await expect(dialog).toHaveCount(0);
  await badge.click();
  await dialog.getByRole("button", { name: "关闭更新提示" }).click();
  await expect(dialog).toHaveCount(0);
});

test("without a download address the download button is disabled and default notes show", async ({ page }) => {
  await openMainView(page, { manifest: { version: "0.0.10", notes: "" }, theme: "dark" });
  const dialog = page.getByRole("dialog", { name: "v0.0.10" });
  await expect(dialog.getByRole("button", { name: "下载新版" })).toBeDisabled();
  await expect(dialog.getByRole("region", { name: "更新内容" })).toContainText("这个版本包含稳定性和体验改进。");
  await settle(page);
  await page.screenshot({ path: `${SCREENSHOTS}/update-dialog-no-download-dark.png` });
});

for (const [what, status, body] of [
  ["the same version", 200, { version: "0.0.1" }],
  ["a numeric version", 200, { version: 1 }],
  ["a server error", 500, { version: "9.0.0" }],
] as const) {
  test(`${what} shows no badge and no dialog`, async ({ page }) => {
    const { manifestRequests } = await openMainView(page, { manifest: body, manifestStatus: status });
    await expect.poll(manifestRequests).toBe(1);
    await page.waitForTimeout(300);
    await expect(page.locator(".update-badge")).toHaveCount(0);
    await expect(page.getByRole("dialog")).toHaveCount(0);
  });
}

for (const theme of ["light", "dark"] as const) {
  test(`long notes scroll inside the dialog and its buttons stay reachable (${theme})`, async ({ page }) => {
    const notes = Array.from({ length: 100 }, (_, i) => `${i + 1}. 改进了第 ${i + 1} 项：重连、悬浮窗与菜单栏的细节。`).join("\n");
    const version = "0.2.0-nightly.20261215+linux.x86_64.build-0123456789abcdef0123456789abcdef";
    await openMainView(page, { manifest: { version, notes, downloads: { linux: "/d/q.deb" } }, theme });
    const dialog = page.getByRole("dialog", { name: `v${version}` });
    await expect(dialog).toBeVisible();
    const viewport = page.viewportSize()!;
    const box = (await dialog.boundingBox())!;
    expect(box.y).toBeGreaterThanOrEqual(0);
    expect(box.y + box.height).toBeLessThanOrEqual(viewport.height);
    expect(box.x + box.width).toBeLessThanOrEqual(viewport.width);
    // The version wraps inside the card instead of widening it.
    const title = (await dialog.locator(".update-title").boundingBox())!;
    expect(title.x + title.width).toBeLessThanOrEqual(box.x + box.width);
    for (const name of ["稍后", "下载新版", "关闭更新提示"]) await expect(dialog.getByRole("button", { name })).toBeInViewport();
    const text = dialog.locator(".update-notes p");
    const scroll = await text.evaluate((e) => ({ client: e.clientHeight, full: e.scrollHeight }));
    expect(scroll.full).toBeGreaterThan(scroll.client * 3);
    await settle(page);
    await page.screenshot({ path: `${SCREENSHOTS}/update-long-notes-${theme}.png` });

    // The notes scroll from the keyboard; the last line comes into view.
    await text.focus();
    await page.keyboard.press("End");
    await expect(dialog.getByText("100. 改进了第 100 项", { exact: false })).toBeVisible();
    await expect.poll(() => text.evaluate((e) => e.scrollTop)).toBeGreaterThan(0);
    await dialog.getByRole("button", { name: "下载新版" }).click();
    const opened = (await calls(page)).filter((c) => c.cmd === "plugin:opener|open_url");
    expect(opened).toEqual([{ cmd: "plugin:opener|open_url", args: { url: "https://quellmora.app/d/q.deb" } }]);
  });
}
