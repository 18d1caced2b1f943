import { expect, test, type Page, type WebSocketRoute } from "@playwright/test";

// The browser-source page in Chromium, as OBS shows it, with the app's WebSocket played by the test.
test.use({ viewport: { width: 320, height: 180 } });

const message = (type: string, bpm: number | null, state = "Subscribed") =>
  JSON.stringify({
    type,
    bpm,
    timestamp_ms: bpm === null ? null : Date.now(),
    connection_state: state,
    device_id: "C0:FF:EE:00:00:01",
    device_name: "Quellmora HR",
    battery: 80,
  });

// Opens the page and hands back each socket it opens, in order.
async function openSource(page: Page, search = "") {
  const sockets: WebSocketRoute[] = [];
  await page.routeWebSocket(/\/ws$/, (socket) => {
    sockets.push(socket);
  });
  await page.goto(`/browser-source.html${search}`);
  await expect.poll(() => sockets.length).toBe(1);
  return sockets;
}

const card = (page: Page) => page.locator(".floating-card");

test("follows every sample, waits when the link ends and comes back with the app", async ({ page }) => {
  const sockets = await openSource(page);
  await expect(card(page)).toHaveAttribute("data-live", "false");
  await expect(page.locator(".floating-number")).toHaveText("--");
  await expect(page.locator(".floating-status-text")).toHaveText("WAIT");
  // Only the card: no window buttons, and the page itself is see-through.
  await expect(page.locator("[data-floating-actions]")).toHaveCount(0);
  expect(await page.evaluate(() => getComputedStyle(document.body).backgroundColor)).toBe("rgba(0, 0, 0, 0)");

  sockets[0].send(message("snapshot", 72));
  await expect(page.locator(".floating-number")).toHaveText("72");
  await expect(page.locator(".floating-status-text")).toHaveText("LIVE");
  for (const bpm of [73, 74, 75]) {
    sockets[0].send(message("heart-rate", bpm));
    await expect(page.locator(".floating-number")).toHaveText(String(bpm));
  }
  sockets[0].send(message("connection-state", null, "Disconnected"));
  await expect(page.locator(".floating-number")).toHaveText("--");
  await expect(page.locator(".floating-status-text")).toHaveText("WAIT");

  // The app quits: the card waits, and the page connects again by itself.
  sockets[0].send(message("heart-rate", 90));
  await expect(page.locator(".floating-number")).toHaveText("90");
  await sockets[0].close();
  await expect(page.locator(".floating-number")).toHaveText("--");
  await expect.poll(() => sockets.length, { timeout: 20_000 }).toBe(2);
  sockets[1].send(message("snapshot", 64));
  await expect(page.locator(".floating-number")).toHaveText("64");
});

test("restyles when the app's style changes, under this source's own overrides", async ({ page }) => {
  const sockets = await openSource(page, "?showUnit=0&bpmColor=00ff00");
  sockets[0].send(message("snapshot", 70));
  sockets[0].send(JSON.stringify({ type: "style", style: { template: "standard", backgroundMode: "solid", backgroundStart: "#123456" } }));
  await expect(card(page)).toHaveAttribute("data-template", "standard");
  await expect(page.locator(".floating-unit")).toHaveCount(0);
  await expect(page.locator(".floating-number")).toHaveCSS("color", "rgb(0, 255, 0)");
  await expect(card(page)).toHaveCSS("background-image", "none");
  await expect(card(page)).toHaveCSS("background-color", "rgb(18, 52, 86)");

  sockets[0].send(JSON.stringify({ type: "style", style: { template: "mini", iconStyle: "heart" } }));
  await expect(card(page)).toHaveAttribute("data-template", "mini");
  await expect(page.locator(".floating-icon")).toHaveCount(1);
  await expect(page.locator(".floating-number")).toHaveCSS("color", "rgb(0, 255, 0)");
});
