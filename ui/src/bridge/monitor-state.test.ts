import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SHELL_MISSING_MESSAGE } from "./commands";
import { MonitorStore, type MonitorState } from "./monitor-state";
import type { HrvFigures } from "./records";
import { FakeCore } from "./testing/fake-core";
import { sessionJson, sampleDelta, type SessionJson } from "./testing/session-json";

const A = { id: "aaaa", name: "HR A", rssi: -50, has_heart_rate_service: true, is_connected: false, last_seen_ms: 1 };
const B = { id: "bbbb", name: "HR B", rssi: -70, has_heart_rate_service: true, is_connected: false, last_seen_ms: 2 };
const sample = (bpm: number, timestamp_ms = bpm) => ({ bpm, timestamp_ms, device_id: "aaaa" });
const HRV: HrvFigures = {
  state: "available",
  beats: 64,
  excluded_percent: 1.6,
  rmssd_ms: 42.3,
  sdnn_ms: 51,
  pnn50_percent: 18.8,
  mean_bpm: 71.2,
};

// The store following a fake core's session, started and given its first answer.
async function started(core = new FakeCore()) {
  const store = new MonitorStore(core.env());
  const release = store.start();
  await vi.advanceTimersByTimeAsync(0);
  return { core, store, release, state: () => store.getSnapshot() };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("a snapshot as the views read it", () => {
  it.each<[string, SessionJson, Partial<MonitorState>]>([
    [
      "idle",
      {},
      { connection: { state: "Idle" }, isLive: false, isScanning: false, currentSample: null },
    ],
    [
      "a scan with two sensors",
      { connection: { state: "Scanning", message: "正在扫描 Heart Rate Service" }, devices: [A, B] },
      { isScanning: true, isLive: false, selectedId: "aaaa", selectedDevice: A },
    ],
    [
      // Linked before anything was listed: the snapshot's device names it.
      "the start search",
      {
        connection: { state: "Connecting", device_id: "aaaa", message: "正在连接上次的设备「HR A」… (1/12)" },
        device: { id: "aaaa", name: "HR A" },
        start_search: "正在连接上次的设备「HR A」… (1/12)",
      },
      { isScanning: true, startSearch: "正在连接上次的设备「HR A」… (1/12)", selectedDevice: { id: "aaaa", name: "HR A" } },
    ],
    [
      "持续重连 at rest",
      {
        connection: { state: "Disconnected", device_id: "aaaa", message: "持续重连中" },
        start_search: "持续重连中",
        keep_trying: true,
      },
      { isScanning: true, isKeepTrying: true, isLive: false },
    ],
    [
      "live with details",
      {
        connection: { state: "Subscribed", device_id: "bbbb", message: "已订阅" },
        devices: [A, { ...B, is_connected: true }],
        samples: [sample(70), sample(71)],
        battery: { level: 77 },
        device_info: { manufacturer: "Acme" },
      },
      {
        isLive: true,
        isStale: false,
        isScanning: false,
        currentSample: sample(71),
        selectedId: "bbbb",
        battery: { level: 77 },
        deviceInfo: { manufacturer: "Acme" },
      },
    ],
    [
      "live and silent",
      { connection: { state: "Subscribed", device_id: "aaaa" }, samples: [sample(70)], stale: true },
      { isLive: true, isStale: true, currentSample: sample(70) },
    ],
    [
      "off the skin, with the stream's figures",
      {
        connection: { state: "Subscribed", device_id: "aaaa" },
        samples: [{ ...sample(70), contact: "off", energy_kj: 40 }],
        worn: false,
        hrv: HRV,
        energy_kj_session: 12,
      },
      { isLive: true, isWorn: false, isStale: false, contact: "off", hrv: HRV, energySessionKj: 12 },
    ],
    [
      "figures the page cannot read are left out",
      {
        connection: { state: "Subscribed", device_id: "aaaa" },
        samples: [{ ...sample(70), contact: "maybe" }],
        worn: "no",
        hrv: { state: "great", rmssd_ms: 40 },
        energy_kj_session: "12",
      },
      { isWorn: true, contact: null, hrv: null, energySessionKj: null },
    ],
    [
      "a failure",
      { connection: { state: "Failed", message: "未找到蓝牙适配器" }, last_error: "未找到蓝牙适配器" },
      { isLive: false, isScanning: false, lastError: "未找到蓝牙适配器" },
    ],
  ])("%s", async (_name, patch, expected) => {
    const { core, state } = await started();
    core.publish(patch);
    expect(state()).toMatchObject({ ready: true, ...expected });
    expect(state().samples).toEqual(core.session.samples);
  });

  it("drops payloads it cannot read and keeps following", async () => {
    const { core, state } = await started();
    for (const junk of [null, "Subscribed", { type: "snapshot" }, { type: "sample", sample: { timestamp_ms: 1 } }, [1]]) {
      core.emit("session://snapshot", junk);
    }
    expect(state().connection.state).toBe("Idle");
    core.publish({ connection: { state: "Subscribed", device_id: "aaaa" }, samples: [sample(60), 3, null] });
    expect(state().samples).toEqual([sample(60)]);
  });
});

describe("samples", () => {
  it("a delta appends to the trend, keeps the last 60 and ends a silence", async () => {
    const { core, state } = await started();
    core.publish({ connection: { state: "Subscribed", device_id: "aaaa" }, samples: [sample(1)], stale: true });
    const before = state();
    for (let bpm = 2; bpm <= 70; bpm += 1) core.emit("session://snapshot", sampleDelta(sample(bpm)));
    expect(state().samples).toHaveLength(60);
    expect(state().samples[0].bpm).toBe(11);
    expect(state().currentSample?.bpm).toBe(70);
    expect(state().isStale).toBe(false);
    // The rest of the view is the same: the live panel's props do not change with each sample.
    expect(state().devices).toBe(before.devices);
    expect(state().selectedDevice).toBe(before.selectedDevice);
  });

  it("a delta carries the stream's state: off the skin, then worn again with new figures", async () => {
    const { core, state } = await started();
    core.publish({ connection: { state: "Subscribed", device_id: "aaaa" }, samples: [sample(70)], hrv: HRV });
    const before = state().hrv;
    core.beat(sample(71), { worn: false, energy_kj_session: 3 });
    expect(state()).toMatchObject({ isWorn: false, hrv: HRV, energySessionKj: 3 });
    // The same figures again: the tile's props stay the same.
    expect(state().hrv).toBe(before);
    const filling = { state: "filling", beats: 12, excluded_percent: null, rmssd_ms: null, sdnn_ms: null, pnn50_percent: null, mean_bpm: null };
    core.beat(sample(72), { worn: true, hrv: filling });
    expect(state()).toMatchObject({ isWorn: true, hrv: filling, energySessionKj: 3, currentSample: sample(72) });
  });

  it("the beat line follows deltas and whole snapshots without counting a beat twice", async () => {
    const { core, state } = await started();
    const rrMs = () => state().beats.map((beat) => beat.rr_ms);
    core.publish({ connection: { state: "Subscribed", device_id: "aaaa" }, samples: [{ ...sample(70, 1_000), rr_1024: [1024] }] });
    core.beat({ ...sample(71, 2_000), rr_1024: [512, 768] });
    expect(rrMs()).toEqual([1000, 500, 750]);
    core.publish({ stale: true });
    expect(rrMs()).toEqual([1000, 500, 750]);
    core.publish({ connection: { state: "Connecting", device_id: "aaaa" }, samples: [] });
    expect(state().beats).toEqual([]);
  });

  it("a whole snapshot replaces the trend: a lost link leaves no old samples", async () => {
    const { core, state } = await started();
    core.publish({ connection: { state: "Subscribed", device_id: "aaaa" }, samples: [sample(70)] });
    core.publish({ connection: { state: "Connecting", device_id: "aaaa", message: "Auto reconnecting (1/12)" }, samples: [] });
    expect(state().samples).toEqual([]);
    expect(state().currentSample).toBeNull();
  });
});

describe("the first snapshot", () => {
  it("the view is not ready until the core's session is heard from", async () => {
    const core = new FakeCore();
    core.session = sessionJson({ connection: { state: "Subscribed", device_id: "aaaa" }, samples: [sample(80)] });
    const answer = core.holdAnswer();
    const store = new MonitorStore(core.env());
    store.start();
    await vi.advanceTimersByTimeAsync(0);
    // Nothing known yet: not the idle page a fresh page would otherwise show.
    expect(store.getSnapshot().ready).toBe(false);
    answer();
    await vi.advanceTimersByTimeAsync(0);
    expect(store.getSnapshot()).toMatchObject({ ready: true, isLive: true, currentSample: sample(80) });
  });

  it("an answer that comes after a snapshot event is older than it and dropped", async () => {
    const core = new FakeCore();
    core.session = sessionJson({ connection: { state: "Subscribed", device_id: "aaaa" }, samples: [sample(80)] });
    const answer = core.holdAnswer();
    const store = new MonitorStore(core.env());
    store.start();
    await vi.advanceTimersByTimeAsync(0);
    core.publish({ connection: { state: "Disconnected", device_id: null, message: "用户手动断开" }, samples: [] });
    answer();
    await vi.advanceTimersByTimeAsync(0);
    expect(store.getSnapshot()).toMatchObject({ ready: true, isLive: false, connection: { state: "Disconnected" } });
  });

  it("samples that came before the answer join it once, after what it holds", async () => {
    const core = new FakeCore();
    core.session = sessionJson({ connection: { state: "Subscribed", device_id: "aaaa" }, samples: [sample(80, 1)] });
    const answer = core.holdAnswer();
    const store = new MonitorStore(core.env());
    store.start();
    await vi.advanceTimersByTimeAsync(0);
    // One the answer already holds, one it does not.
    core.emit("session://snapshot", sampleDelta(sample(80, 1)));
    core.emit("session://snapshot", sampleDelta(sample(81, 2)));
    expect(store.getSnapshot().ready).toBe(false);
    answer();
    await vi.advanceTimersByTimeAsync(0);
    expect(store.getSnapshot().samples).toEqual([sample(80, 1), sample(81, 2)]);
  });

  it("outside the shell it is ready at once and a scan says the desktop app is needed", async () => {
    const core = new FakeCore();
    const store = new MonitorStore(core.env(false));
    store.start();
    expect(store.getSnapshot()).toMatchObject({ ready: true, connection: { state: "Idle", message: SHELL_MISSING_MESSAGE } });
    expect(core.listenerCount()).toBe(0);
  });
});

describe("actions ask the core", () => {
  it.each<[string, (store: MonitorStore) => Promise<void>, { cmd: string; args: Record<string, unknown> }]>([
    ["scan", (s) => s.actions.startScan(), { cmd: "start_scan", args: {} }],
    ["stop", (s) => s.actions.stopScan(), { cmd: "stop_scan", args: {} }],
    ["connect", (s) => s.actions.connectDevice(B), { cmd: "connect_device", args: { deviceId: "bbbb" } }],
    ["disconnect", (s) => s.actions.disconnectDevice(), { cmd: "disconnect_device", args: {} }],
  ])("%s calls its command and nothing else, now or later", async (_name, act, call) => {
    const { core, store, state } = await started();
    const before = state().connection;
    await act(store);
    await vi.advanceTimersByTimeAsync(10 * 60_000);
    expect(core.calls).toEqual([{ cmd: "get_session_snapshot", args: {} }, call]);
    // What follows is the core's to say.
    expect(state().connection).toBe(before);
  });

  it("a command the core refuses shows as a failure until the next snapshot", async () => {
    const { core, store, state } = await started();
    core.fail("connect_device", "未找到所选设备，请重新扫描");
    await store.actions.connectDevice(A);
    expect(state().connection).toEqual({ state: "Failed", device_id: "aaaa", message: "未找到所选设备，请重新扫描" });
    expect(state().lastError).toBe("未找到所选设备，请重新扫描");
    core.publish({ connection: { state: "Scanning" } });
    expect(state().connection).toEqual({ state: "Scanning" });
  });

  it("outside the shell a scan fails with the desktop app's message", async () => {
    const store = new MonitorStore({
      isDesktopShell: false,
      invoke: () => Promise.reject(new Error(SHELL_MISSING_MESSAGE)),
      listen: () => () => undefined,
    });
    store.start();
    await store.actions.startScan();
    expect(store.getSnapshot().connection).toEqual({ state: "Failed", message: SHELL_MISSING_MESSAGE });
  });
});

describe("selection stays in the page", () => {
  it("follows the user, then the device the core links, and clears with the list", async () => {
    const { core, store, state } = await started();
    core.publish({ connection: { state: "Scanning" }, devices: [A] });
    expect(state().selectedId).toBe("aaaa");
    store.actions.setSelectedId("bbbb");
    core.publish({ devices: [B, A] });
    // The user's choice stays while its row is listed, whatever the order.
    expect(state().selectedDevice).toEqual(B);
    core.publish({ connection: { state: "Connecting", device_id: "aaaa", message: "Auto reconnecting (1/12)" } });
    expect(state().selectedId).toBe("aaaa");
    core.publish({ connection: { state: "Disconnected", message: "用户手动断开" }, devices: [] });
    expect(state()).toMatchObject({ selectedId: null, selectedDevice: null });
  });
});

describe("display switches", () => {
  const fail = (text: string) => () => Promise.reject(text);

  it.each<[string, boolean, unknown, boolean]>([
    ["the core agrees", true, true, true],
    ["the core returns false", true, false, false],
    ["the command fails", true, fail("隐藏菜单栏失败"), false],
    ["hiding fails", false, fail("隐藏菜单栏失败"), true],
  ])("menu bar: %s", async (_name, requested, reply, shown) => {
    const core = new FakeCore();
    const env = core.env();
    const store = new MonitorStore({
      ...env,
      invoke: async <T,>(cmd: string, args?: Record<string, unknown>) => {
        if (cmd !== "set_heart_rate_tray_visible") return env.invoke<T>(cmd, args);
        return (typeof reply === "function" ? await reply() : reply) as T;
      },
    });
    store.start();
    const change = store.actions.setTrayVisible(requested);
    expect(store.getSnapshot().isTrayVisible).toBe(requested);
    await change;
    expect(store.getSnapshot().isTrayVisible).toBe(shown);
  });

  it("a failed overlay switch reverts and records the failure", async () => {
    const { core, store, state } = await started();
    core.fail("set_floating_window_visible", "显示悬浮窗失败: no display");
    await store.actions.setFloatingVisible(true);
    expect(state().isFloatingVisible).toBe(false);
    expect(state().lastError).toBe("显示悬浮窗失败: no display");
  });

  it("follows the visibility events and releases every subscription", async () => {
    const { core, state, release } = await started();
    core.emit("tray://visibility", false);
    core.emit("floating://visibility", true);
    expect(state()).toMatchObject({ isTrayVisible: false, isFloatingVisible: true });
    expect(core.listenerCount()).toBe(3);
    release();
    expect(core.listenerCount()).toBe(0);
  });
});
