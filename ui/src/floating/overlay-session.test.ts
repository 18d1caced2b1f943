import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FLOATING_SETTINGS_KEY, MINI_FLOATING_SETTINGS, STANDARD_FLOATING_SETTINGS } from "./floating-settings";
import { sampleDelta, sessionJson } from "../bridge/testing/session-json";
import { readSessionPayload, type SessionSnapshot } from "../bridge/session-snapshot";
import { overlayFeed, WAITING_FEED, startOverlaySession, type OverlaySink } from "./overlay-session";

// A minimal stand-in for the shell: handlers by event name, the debug lines it was sent, and
// the session snapshot it answers with.
function installShell(answer: () => Promise<unknown> = async () => sessionJson()) {
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  const logs: string[] = [];
  window.__QUELLMORA__ = {
    windowLabel: "floating",
    webviewLabel: "floating",
    invoke: vi.fn(async (cmd: string, args?: Record<string, unknown>) => {
      if (cmd === "frontend_debug_log") logs.push(String(args?.message));
      if (cmd === "get_session_snapshot") return answer();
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
const s70 = { bpm: 70, timestamp_ms: 1, device_id: "a" };
const live = (patch: Record<string, unknown> = {}) =>
  sessionJson({ connection: { state: "Subscribed", device_id: "a" }, samples: [s70], ...patch });

function session(json: Record<string, unknown>): SessionSnapshot {
  const read = readSessionPayload(json);
  if (read?.type !== "snapshot") throw new Error("not a snapshot");
  return read.snapshot;
}

describe("the overlay's feed from the session", () => {
  it.each<[string, Record<string, unknown>, unknown]>([
    ["live with a sample", live(), { sample: s70, live: true, stale: false, worn: true }],
    ["live and silent: WAIT with the value", live({ stale: true }), { sample: s70, live: false, stale: true, worn: true }],
    ["off the skin: dimmed, not live", live({ worn: false }), { sample: s70, live: false, stale: false, worn: false }],
    ["off the skin and silent", live({ worn: false, stale: true }), { sample: s70, live: false, stale: true, worn: false }],
    ["live before the first sample", live({ samples: [] }), WAITING_FEED],
    ["reconnecting", live({ connection: { state: "Connecting", device_id: "a" }, samples: [] }), WAITING_FEED],
    ["a sample left from a link that ended", live({ connection: { state: "Disconnected" } }), WAITING_FEED],
    ["idle", sessionJson(), WAITING_FEED],
  ])("%s", (_name, json, feed) => {
    expect(overlayFeed(session(json))).toEqual(feed);
  });
});

describe("overlay session", () => {
  beforeEach(() => {
    localStorage.clear();
    vi.spyOn(console, "info").mockImplementation(() => undefined);
  });
  afterEach(() => {
    delete window.__QUELLMORA__;
    vi.restoreAllMocks();
  });

  it("marks the page, follows the session and styles, and releases everything when it ends", async () => {
    const shell = installShell(async () => live());
    const { sink, feeds, styles } = recordingSink();
    const stop = startOverlaySession(sink);
    expect(document.documentElement.dataset.floatingWindow).toBe("true");
    expect(document.body.dataset.floatingWindow).toBe("true");
    await flush();

    const s80 = { bpm: 80, timestamp_ms: 2, device_id: "a" };
    shell.send("session://snapshot", sampleDelta(s80));
    const s81 = { ...s80, bpm: 81, timestamp_ms: 3 };
    shell.send("session://snapshot", sampleDelta(s81, { worn: false }));
    shell.send("session://snapshot", live({ samples: [s70, s80], stale: true }));
    shell.send("session://snapshot", sessionJson({ connection: { state: "Disconnected", message: "用户手动断开" } }));
    shell.send("floating://settings", MINI_FLOATING_SETTINGS);
    localStorage.setItem(FLOATING_SETTINGS_KEY, JSON.stringify({ fontSize: 100 }));
    window.dispatchEvent(new StorageEvent("storage", { key: "other-key" }));
    window.dispatchEvent(new StorageEvent("storage", { key: FLOATING_SETTINGS_KEY }));

    expect(feeds).toEqual([
      { sample: s70, live: true, stale: false, worn: true },
      { sample: s80, live: true, stale: false, worn: true },
      { sample: s81, live: false, stale: false, worn: false },
      { sample: s80, live: false, stale: true, worn: true },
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
      'FloatingWindow feed {"state":"Subscribed","live":true,"stale":false}',
      'FloatingWindow feed {"state":"Subscribed","live":false,"stale":false,"worn":false}',
      'FloatingWindow feed {"state":"Subscribed","live":false,"stale":true}',
      'FloatingWindow feed {"state":"Disconnected","live":false,"stale":false}',
      "FloatingWindow unmounted",
    ]);
  });

  it("an answer that comes after a snapshot event is dropped; a failed one is logged", async () => {
    let answer!: (json: unknown) => void;
    const shell = installShell(() => new Promise((resolve) => (answer = resolve)));
    const { sink, feeds } = recordingSink();
    const stop = startOverlaySession(sink);
    await flush();
    shell.send("session://snapshot", sessionJson());
    answer(live());
    await flush();
    stop();
    expect(feeds).toEqual([WAITING_FEED]);

    const failing = installShell(() => Promise.reject("未连接设备"));
    const other = recordingSink();
    const stopOther = startOverlaySession(other.sink);
    await flush();
    stopOther();
    expect(other.feeds).toEqual([]);
    expect(failing.logs).toContain('FloatingWindow session snapshot failed {"error":"未连接设备"}');
  });

  it("bad payloads neither blank the card nor break later updates", async () => {
    const shell = installShell(async () => live());
    const { sink, feeds, styles } = recordingSink();
    const stop = startOverlaySession(sink);
    await flush();
    shell.send("floating://settings", "garbage");
    shell.send("floating://settings", { fontSize: 100, junk: 1 });
    shell.send("session://snapshot", null);
    shell.send("session://snapshot", { type: "sample", sample: "80" });
    shell.send("session://snapshot", sampleDelta({ bpm: 75, timestamp_ms: 5 }));
    stop();
    expect(styles).toEqual([STANDARD_FLOATING_SETTINGS, { ...STANDARD_FLOATING_SETTINGS, fontSize: 64 }]);
    expect(feeds).toEqual([
      { sample: s70, live: true, stale: false, worn: true },
      { sample: { bpm: 75, timestamp_ms: 5 }, live: true, stale: false, worn: true },
    ]);
  });
});
