// Shows a browser-source address in Debian's Chromium, headless, as OBS does, and prints a JSON
// line {number, template, live} each time the card changes. Ends when its standard input closes.
// Usage: node chromium_source.mjs URL   (playwright-core comes from ui/node_modules)
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";
import path from "node:path";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const { chromium } = createRequire(path.join(root, "ui", "package.json"))("playwright-core");

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
  args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
});
const page = await browser.newPage({ viewport: { width: 320, height: 180 } });
await page.exposeFunction("reportCard", (card) => console.log(JSON.stringify(card)));
await page.addInitScript(() => {
  let last = "";
  const report = () => {
    const card = document.querySelector(".floating-card");
    if (!card) return;
    const state = {
      number: card.querySelector(".floating-number")?.textContent ?? null,
      template: card.getAttribute("data-template"),
      live: card.getAttribute("data-live"),
    };
    const text = JSON.stringify(state);
    if (text !== last) window.reportCard((last = text) && state);
  };
  new MutationObserver(report).observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
});
const response = await page.goto(process.argv[2]);
console.log(JSON.stringify({ status: response?.status() ?? 0 }));
process.stdin.resume();
process.stdin.on("end", async () => {
  await browser.close();
  process.exit(0);
});
