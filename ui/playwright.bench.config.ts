import { defineConfig } from "@playwright/test";
import base from "./playwright.config";

// Benchmarks print figures and assert nothing about time. Build first: npm run build.
// Its own port, so a benchmark can run beside the view tests.
const port = 4183;

export default defineConfig({
  ...base,
  use: { ...base.use, baseURL: `http://127.0.0.1:${port}` },
  webServer: {
    command: `npx vite preview --host 127.0.0.1 --port ${port} --strictPort --bypass-lock`,
    url: `http://127.0.0.1:${port}/index.html`,
    reuseExistingServer: false,
  },
  testDir: "bench",
  testMatch: "*.bench.ts",
  workers: 1,
  timeout: 180_000,
});
