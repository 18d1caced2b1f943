import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FLOATING_SETTINGS_KEY, MINI_FLOATING_SETTINGS, STANDARD_FLOATING_SETTINGS } from "./floating-settings";
import { WAITING_FEED, startOverlaySession, type OverlaySink } from "./overlay-session";

// A minimal stand-in for the shell: handlers by event name, and the debug lines it was sent.
function installShell(latest: () => Promise<unknown>) {
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  const logs: string[] = [];
  window.__QUELLMORA__ = {
    windowLabel: "floating",
    webviewLabel: "floating",
    invoke: vi.fn(async (cmd: string, args?: Record<string, unknown>) => {
      if (cmd === "frontend_debug_log") logs.push(String(args?.message));
      if (cmd === "get_latest_heart_rate") return latest();
      return null;
    }),
    listen(event, handler) {
      if (!handlers.has(event)) handlers.set(event, new Set());
      handlers.get(event)!.add(handler);
      return () => handlers.get(event)!.delete(handler);
    },
    emit: async () => undefined,
    startDragging: async () => undefined,
    setTheme: async () => undefined,
    openUrl: async () => undefined,
  };
  const send = (event: string, payload: unknown) => handlers.get(event)?.forEach((handler) => handler(payload));
  const listenerCount = () => [...handlers.values()].reduce((sum, set) => sum + set.size, 0);
  return { logs, send, listenerCount };
}

function recordingSink() {
  const feeds: unknown[] = [];
  const styles: unknown[] = [];
  const sink: OverlaySink = { setFeed: (feed) => feeds.push(feed), setStyle: (style) => styles.push(style) };
  return { sink, feeds, styles };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("overlay session", () => {
  beforeEach(() => {
    localStorage.clear();
    vi.spyOn(console, "info").mockImplementation(() => undefined);
  });
  afterEach(() => {
    delete window.__QUELLMORA__;
    vi.restoreAllMocks();
  });

  it("marks the page, follows events and releases everything when it ends", async () => {
    const shell = installShell(async () => ({ bpm: 72, timestamp_ms: 1 }));
    const { sink, feeds, styles } = recordingSink();
    const stop = startOverlaySession(sink);
    expect(shell.listenerCount()).toBe(3);
    expect(document.documentElement.dataset.floatingWindow).toBe("true");
    expect(document.body.dataset.floatingWindow).toBe("true");
    await flush();

    shell.send("ble://heart-rate", { bpm: 80, timestamp_ms: 2 });
    shell.send("ble://connection-state", { state: "Connecting" });
    shell.send("ble://connection-state", { state: "Idle" });
    shell.send("floating://settings", MINI_FLOATING_SETTINGS);
    localStorage.setItem(FLOATING_SETTINGS_KEY, JSON.stringify({ fontSize: 100 }));
    window.dispatchEvent(new StorageEvent("storage", { key: "other-key" }));
    window.dispatchEvent(new StorageEvent("storage", { key: FLOATING_SETTINGS_KEY }));

    expect(feeds).toEqual([
      { sample: { bpm: 72, timestamp_ms: 1 }, live: true, stale: false },
      { sample: { bpm: 80, timestamp_ms: 2 }, live: true, stale: false },
      WAITING_FEED,
    ]);
    expect(styles).toEqual([MINI_FLOATING_SETTINGS, { ...STANDARD_FLOATING_SETTINGS, fontSize: 64 }]);

    stop();
    expect(document.documentElement.hasAttribute("data-floating-window")).toBe(false);
    expect(document.body.hasAttribute("data-floating-window")).toBe(false);
    expect(shell.listenerCount()).toBe(0);
    window.dispatchEvent(new StorageEvent("storage", { key: FLOATING_SETTINGS_KEY }));
    expect(styles).toHaveLength(2);
    expect(shell.logs).toEqual([
      `FloatingWindow mounted {"href":"${window.location.href}"}`,
      'FloatingWindow latest sample {"hasSample":true,"bpm":72}',
      'FloatingWindow heart-rate event {"bpm":80}',
      'FloatingWindow connection event {"state":"Connecting"}',
      'FloatingWindow connection event {"state":"Idle"}',
      "FloatingWindow unmounted",
    ]);
  });

  it.each<[string, () => Promise<unknown>, unknown[], string]>([
    ["no sample", async () => null, [WAITING_FEED], 'FloatingWindow latest sample {"hasSample":false}'],
    ["a failure", async () => Promise.reject("未连接设备"), [], 'FloatingWindow latest sample failed {"error":"未连接设备"}'],
  ])("logs the latest-sample answer for %s", async (_name, latest, expectedFeeds, expectedLine) => {
    const shell = installShell(latest);
    const { sink, feeds } = recordingSink();
    const stop = startOverlaySession(sink);
    await flush();
    stop();
    expect(feeds).toEqual(expectedFeeds);
    expect(shell.logs[1]).toBe(expectedLine);
  });

  it.each<[string, unknown, unknown[]]>([
    ["a Disconnected record", { state: "Disconnected", device_id: "a" }, [WAITING_FEED]],
    ["a newer sample", { bpm: 90, timestamp_ms: 9 }, [{ sample: { bpm: 90, timestamp_ms: 9 }, live: true, stale: false }]],
  ])("a latest-sample reply that comes after %s is dropped", async (_name, payload, expected) => {
    let answer!: (sample: unknown) => void;
    const shell = installShell(() => new Promise((resolve) => (answer = resolve)));
    const { sink, feeds } = recordingSink();
    const stop = startOverlaySession(sink);
    await flush();
    shell.send("state" in (payload as object) ? "ble://connection-state" : "ble://heart-rate", payload);
    answer({ bpm: 61, timestamp_ms: 0 });
    await flush();
    stop();
    expect(feeds).toEqual(expected);
  });

  it("a silent stream turns to WAIT with the last value after 5 s; the next sample is live again", async () => {
    vi.useFakeTimers();
    try {
      const shell = installShell(async () => ({ bpm: 70, timestamp_ms: 1 }));
      const { sink, feeds } = recordingSink();
      const stop = startOverlaySession(sink);
      await vi.advanceTimersByTimeAsync(0);
      shell.send("ble://heart-rate", { bpm: 71, timestamp_ms: 2 });
      await vi.advanceTimersByTimeAsync(4_999);
      expect(feeds.at(-1)).toEqual({ sample: { bpm: 71, timestamp_ms: 2 }, live: true, stale: false });
      await vi.advanceTimersByTimeAsync(1);
      expect(feeds.at(-1)).toEqual({ sample: { bpm: 71, timestamp_ms: 2 }, live: false, stale: true });
      shell.send("ble://heart-rate", { bpm: 72, timestamp_ms: 3 });
      expect(feeds.at(-1)).toEqual({ sample: { bpm: 72, timestamp_ms: 3 }, live: true, stale: false });
      shell.send("ble://connection-state", { state: "Failed" });
      await vi.advanceTimersByTimeAsync(10_000);
      expect(feeds.at(-1)).toEqual(WAITING_FEED);
      stop();
    } finally {
      vi.useRealTimers();
    }
  });

  it("bad payloads neither blank the card nor break later updates", async () => {
    const shell = installShell(async () => "not a sample");
    const { sink, feeds, styles } = recordingSink();
    const stop = startOverlaySession(sink);
    await flush();
    shell.send("floating://settings", "garbage");
    shell.send("floating://settings", { fontSize: 100, junk: 1 });
    shell.send("ble://heart-rate", null);
    shell.send("ble://connection-state", 42);
    shell.send("ble://heart-rate", { bpm: 75, timestamp_ms: 5 });
    stop();
    expect(styles).toEqual([STANDARD_FLOATING_SETTINGS, { ...STANDARD_FLOATING_SETTINGS, fontSize: 64 }]);
    expect(feeds).toEqual([WAITING_FEED, { sample: { bpm: 75, timestamp_ms: 5 }, live: true, stale: false }]);
  });
});
