import { gzipSync } from "node:zlib";
import { readFileSync } from "node:fs";
import { test } from "@playwright/test";
import { devicesAt, emitSample, expectAsked, liveSession, openMainView, publish } from "../e2e/main-view-support";

// Cost of one new heart-rate sample in the live panel: from the event to React's commit (with
// its layout effects), and the same plus the style and layout work the browser does for it.
for (const reducedMotion of ["no-preference", "reduce"] as const)
test(`one new sample in the live panel (${reducedMotion} motion)`, async ({ page }) => {
  await page.emulateMedia({ reducedMotion });
  await openMainView(page);
  const device = devicesAt(Date.now())[0];
  await page.getByRole("button", { name: "查找附近的蓝牙设备" }).click();
  await publish(page, { connection: { state: "Scanning" }, devices: [device] });
  await page.getByRole("button", { name: "连接" }).click();
  await expectAsked(page, "connect_device", { deviceId: device.id });
  await publish(page, liveSession(device, [device], "已订阅", { battery: { level: 80 }, device_info: {} }));
  await page.locator(".working-area.monitor-only").waitFor();
  await emitSample(page, { bpm: 70, timestamp_ms: Date.now(), device_id: device.id });

  const figures = await page.evaluate(async (deviceId) => {
    const send = (window as unknown as { __fakeSample: (sample: unknown) => void }).__fakeSample;
    const channel = new MessageChannel();
    const nextTask = () =>
      new Promise<void>((resolve) => {
        channel.port1.onmessage = () => resolve();
        channel.port2.postMessage(null);
      });
    const commit: number[] = [];
    let missed = 0;
    const withLayout: number[] = [];
    for (let i = 0; i < 1_100; i += 1) {
      const bpm = Math.round(72 + 10 * Math.sin(i / 7) + 4 * Math.sin(i / 2));
      // One beat's RR per sample, as a chest strap sends them: the beat line moves with each.
      const sample = { bpm, timestamp_ms: Date.now(), device_id: deviceId, contact: "on", rr_1024: [Math.round(61_440 / bpm)] };
      performance.mark("sample-start");
      send(sample);
      // React commits an external store's update in a microtask; wait for it to run.
      await Promise.resolve();
      await Promise.resolve();
      const committed = performance.mark("sample-committed");
      if (document.querySelector(".bpm-figure")?.textContent !== String(sample.bpm)) missed += 1;
      void document.body.offsetHeight;
      const laidOut = performance.mark("sample-laid-out");
      const start = performance.getEntriesByName("sample-start").at(-1)!.startTime;
      if (i >= 100) {
        commit.push(committed.startTime - start);
        withLayout.push(laidOut.startTime - start);
      }
      performance.clearMarks();
      // Samples come once a second, long after the last draw-in ended: end it here, unmeasured.
      for (const animation of document.getAnimations()) {
        if (animation.effect?.getTiming().iterations !== Infinity) animation.finish();
      }
      await nextTask();
    }
    const stats = (values: number[]) => {
      const sorted = [...values].sort((a, b) => a - b);
      const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
      return { median: at(0.5), p99: at(0.99), max: sorted[sorted.length - 1] };
    };
    return {
      commit: stats(commit),
      withLayout: stats(withLayout),
      missed,
      segments: (document.querySelector(".chart-curve")?.getAttribute("d")?.match(/C/g) ?? []).length,
      beats: (document.querySelector(".beat-curve")?.getAttribute("d")?.match(/[ML]/g) ?? []).length,
    };
  }, device.id);

  const ms = (n: number) => `${n.toFixed(3)} ms`;
  console.log(`live panel, ${reducedMotion} motion, one new sample over 1000 samples (60 held, ${figures.segments} curve segments, ${figures.beats} beats on the beat line, ${figures.missed} not committed in time):`);
  console.log(`  event to commit:          median ${ms(figures.commit.median)}, p99 ${ms(figures.commit.p99)}, max ${ms(figures.commit.max)}`);
  console.log(`  event to commit + layout: median ${ms(figures.withLayout.median)}, p99 ${ms(figures.withLayout.p99)}, max ${ms(figures.withLayout.max)}`);
});

test("built script and stylesheet sizes", async () => {
  const sizes = ["dist/assets/index.js", "dist/assets/style.css"].map((file) => {
    const bytes = readFileSync(file);
    return { file, raw: bytes.length, gzip: gzipSync(bytes, { level: 9 }).length };
  });
  for (const { file, raw, gzip } of sizes) console.log(`${file}: ${(raw / 1024).toFixed(1)} KB, gzip ${(gzip / 1024).toFixed(1)} KB`);
  const total = sizes.reduce((sum, { gzip }) => sum + gzip, 0);
  console.log(`script + stylesheet gzip: ${(total / 1024).toFixed(1)} KB`);
});
