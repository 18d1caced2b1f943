import { defineConfig } from "@playwright/test";

// Views are checked in Debian's Chromium against the built page, with a fake shell interface.
// UI_PREVIEW_PORT moves the preview server when another run holds the usual port.
const port = Number(process.env.UI_PREVIEW_PORT ?? 4173);

export default defineConfig({
  testDir: "e2e",
  outputDir: "../artifacts/playwright-output",
  workers: 2,
  reporter: [["list"]],
  use: {
    baseURL: `http://127.0.0.1:${port}`,
    viewport: { width: 680, height: 760 },
    launchOptions: {
      executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
      args: [
        "--no-sandbox",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
      ],
    },
  },
  webServer: {
    command: `npx vite preview --host 127.0.0.1 --port ${port} --strictPort`,
    url: `http://127.0.0.1:${port}/index.html`,
    reuseExistingServer: false,
  },
});
