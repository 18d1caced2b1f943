import { afterEach, describe, expect, it, vi } from "vitest";
import { compareVersions } from "./compare-versions";
import { checkForUpdate, chooseDownloadUrl } from "./manifest";
import { openDownload } from "./open-download";

const MANIFEST = "https://quellmora.app/releases/latest.json";
const MAC_UA = "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_4) AppleWebKit/605.1.15";
const WINDOWS_UA = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36";
const LINUX_UA = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)";

describe("compareVersions", () => {
  it.each([
    ["0.0.2", "0.0.1", 1],
    ["0.1", "0.0.1", 1],
    ["1.0.0-rc1", "0.0.1", 1],
    ["0.0.10", "0.0.9", 1],
    ["0.0.1", "0.0.1", 0],
    ["0.0.1.0", "0.0.1", 0],
    ["v2.0.0", "0.0.1", -1],
    ["2-beta", "2", 0],
    ["1.2", "1.10", -1],
    ["", "0", 0],
  ])("%s against %s gives %i", (a, b, result) => expect(compareVersions(a, b)).toBe(result));
});

describe("download choice", () => {
  const downloads = { mac: "/downloads/Quellmora.dmg", windows: "https://cdn.example.org/Quellmora.exe" };
  it.each([
    [{ ...downloads, linux: "/downloads/quellmora_0.2.0_amd64.deb" }, LINUX_UA, "https://quellmora.app/downloads/quellmora_0.2.0_amd64.deb"],
    [downloads, LINUX_UA, null],
    [{ ...downloads, linux: "" }, LINUX_UA, null],
    [downloads, MAC_UA, "https://quellmora.app/downloads/Quellmora.dmg"],
    [downloads, WINDOWS_UA, "https://cdn.example.org/Quellmora.exe"],
    [{ mac: "Quellmora-0.2.0.dmg" }, MAC_UA, "https://quellmora.app/releases/Quellmora-0.2.0.dmg"],
    [{ mac: "Quellmora.dmg" }, WINDOWS_UA, null],
    [{ mac: "" }, MAC_UA, null],
    [undefined, MAC_UA, null],
    [{ mac: "javascript:alert(1)" }, MAC_UA, null],
  ])("%o on %s gives %s", (entries, userAgent, url) => expect(chooseDownloadUrl(entries, MANIFEST, userAgent)).toBe(url));
});

function fakeFetch(status: number, body: string) {
  return vi.fn(async (_url: RequestInfo | URL, _init?: RequestInit) => new Response(body, { status }));
}

const check = (fetchImpl: typeof fetch, userAgent = MAC_UA) =>
  checkForUpdate({ manifestUrl: MANIFEST, ownVersion: "0.0.1", userAgent, fetchImpl });

describe("checkForUpdate", () => {
  it("asks past every cache and returns the newer version with its download", async () => {
    const manifest = { version: "0.2.0", releaseDate: "2025-05-01", notes: "更快的重连", downloads: { mac: "/d/Q.dmg" } };
    const fetchImpl = fakeFetch(200, JSON.stringify(manifest));
    await expect(check(fetchImpl)).resolves.toEqual({
      version: "0.2.0",
      releaseDate: "2025-05-01",
      notes: "更快的重连",
      downloadUrl: "https://quellmora.app/d/Q.dmg",
    });
    expect(fetchImpl).toHaveBeenCalledWith(MANIFEST, expect.objectContaining({ method: "GET", cache: "no-store" }));
  });

  it.each([
    ["the same version", 200, '{"version":"0.0.1"}', null],
    ["an older version", 200, '{"version":"0.0.0"}', null],
  ])("returns nothing for %s", async (_, status, body, result) => {
    await expect(check(fakeFetch(status, body))).resolves.toBe(result);
  });

  it.each([
    ["status 404", 404, "", "更新检查失败：404"],
    ["status 500", 500, '{"version":"9.9.9"}', "更新检查失败：500"],
    ["a numeric version", 200, '{"version":1}', "更新信息格式不正确"],
    ["a list", 200, '["0.2.0"]', "更新信息格式不正确"],
    ["null", 200, "null", "更新信息格式不正确"],
  ])("fails on %s", async (_, status, body, message) => {
    await expect(check(fakeFetch(status, body))).rejects.toThrow(message);
  });

  it("fails with the parser's message on a broken body", async () => {
    await expect(check(fakeFetch(200, "{version"))).rejects.toThrow(SyntaxError);
  });

  it("leaves only the download out when its entry is no address", async () => {
    const body = JSON.stringify({ version: "0.2.0", notes: "<b>n</b>", downloads: { mac: "https://[bad" } });
    await expect(check(fakeFetch(200, body))).resolves.toEqual({
      version: "0.2.0",
      releaseDate: undefined,
      notes: "<b>n</b>",
      downloadUrl: null,
    });
  });

  it.each(["http://quellmora.app/latest.json", "file:///tmp/latest.json", "latest.json"])(
    "refuses a manifest address that is not HTTPS: %s",
    async (manifestUrl) => {
      const fetchImpl = fakeFetch(200, '{"version":"9.9.9"}');
      const checked = checkForUpdate({ manifestUrl, ownVersion: "0.0.1", userAgent: MAC_UA, fetchImpl });
      await expect(checked).rejects.toHaveProperty("name", "ManifestNotHttps");
      expect(fetchImpl).not.toHaveBeenCalled();
    },
  );

  it("refuses a manifest over 64 KiB, declared or not, without reading it all", async () => {
    const big = `{"version":"9.9.9","notes":"${"x".repeat(1024 * 1024)}"}`;
    await expect(check(fakeFetch(200, big))).rejects.toHaveProperty("name", "ManifestTooLarge");
    let pulled = 0;
    const endless = new ReadableStream<Uint8Array>({
      pull(controller) {
        pulled += 1;
        controller.enqueue(new Uint8Array(16 * 1024).fill(0x20));
      },
    });
    await expect(check(vi.fn(async () => new Response(endless)))).rejects.toHaveProperty("name", "ManifestTooLarge");
    expect(pulled).toBeLessThan(8);
    // Exactly at the limit is still read.
    const padded = `{"version":"9.9.9"}`.padEnd(64 * 1024, " ");
    await expect(check(fakeFetch(200, padded))).resolves.toMatchObject({ version: "9.9.9" });
  });

  it("gives up on a manifest that never finishes and cancels its request", async () => {
    let signal: AbortSignal | undefined;
    const stalled = new ReadableStream<Uint8Array>({
      start(controller) {
        controller.enqueue(new TextEncoder().encode('{"version":'));
      },
    });
    const fetchImpl = vi.fn(async (_url: RequestInfo | URL, init?: RequestInit) => {
      signal = init?.signal ?? undefined;
      return new Response(stalled);
    });
    await expect(
      checkForUpdate({ manifestUrl: MANIFEST, ownVersion: "0.0.1", userAgent: MAC_UA, fetchImpl, timeLimitMs: 50 }),
    ).rejects.toHaveProperty("name", "ManifestTimedOut");
    expect(signal?.aborted).toBe(true);
  });
});

describe("opening the download", () => {
  afterEach(() => {
    delete window.__QUELLMORA__;
    vi.restoreAllMocks();
  });

  it("hands the address to the shell", async () => {
    const openUrl = vi.fn().mockResolvedValue(undefined);
    window.__QUELLMORA__ = { openUrl } as never;
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    await openDownload("https://quellmora.app/d/Q.dmg");
    expect(openUrl).toHaveBeenCalledWith("https://quellmora.app/d/Q.dmg");
    expect(open).not.toHaveBeenCalled();
  });

  it("falls back to a new browsing window without opener or referrer", async () => {
    window.__QUELLMORA__ = { openUrl: vi.fn().mockRejectedValue("plugin:opener|open_url not allowed") } as never;
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    await openDownload("https://quellmora.app/d/Q.dmg");
    expect(open).toHaveBeenCalledWith("https://quellmora.app/d/Q.dmg", "_blank", "noopener,noreferrer");
  });
});
