import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SHELL_MISSING_MESSAGE } from "./commands";
import { MonitorStore, type MonitorEnvironment } from "./monitor-state";
import type { BleDevice, ConnectionStatePayload } from "./records";

type Reply = unknown | ((args: Record<string, unknown>) => unknown);

// A fake core: replies per command (a value, a function of the arguments, or a thrown text),
// a record of every call, and a way to send events as the core would.
function fakeCore(replies: Record<string, Reply> = {}, isDesktopShell = true) {
  const calls: Array<{ cmd: string; args: Record<string, unknown> }> = [];
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  const env: MonitorEnvironment = {
    isDesktopShell,
    async invoke<T>(cmd: string, args: Record<string, unknown> = {}) {
      if (!isDesktopShell) throw new Error(SHELL_MISSING_MESSAGE);
      calls.push({ cmd, args });
      const reply = replies[cmd];
      return (typeof reply === "function" ? await reply(args) : reply) as T;
    },
    listen<T>(event: string, handler: (payload: T) => void) {
      if (!handlers.has(event)) handlers.set(event, new Set());
      handlers.get(event)!.add(handler as (payload: unknown) => void);
      return () => handlers.get(event)!.delete(handler as (payload: unknown) => void);
    },
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    now: () => Date.now(),
    after: (ms, run) => {
      const timer = setTimeout(run, ms);
      return () => clearTimeout(timer);
    },
  };
  const store = new MonitorStore(env);
  store.start();
  return {
    store,
    replies,
    calls,
    count: (cmd: string) => calls.filter((call) => call.cmd === cmd).length,
    send: (event: string, payload: unknown) => handlers.get(event)?.forEach((handler) => handler(payload)),
    listenerCount: () => [...handlers.values()].reduce((sum, set) => sum + set.size, 0),
    state: () => store.getSnapshot(),
  };
}

const fail = (text: string) => () => Promise.reject(text);

function device(id: string, name: string | null = `HR ${id}`, rssi: number | null = -60): BleDevice {
  return { id, name, rssi, has_heart_rate_service: true, is_connected: false, last_seen_ms: 1_000 };
}

const A = device("aaaa");
const B = device("bbbb");
const subscribed = (id: string): ConnectionStatePayload => ({ state: "Subscribed", device_id: id, message: "已订阅" });
const details = {
  read_battery: { level: 87 },
  read_device_info: { sensor_location: "Chest", manufacturer: "Acme", model: "H1", firmware: "1.2" },
};

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("scan", () => {
  it("polls the device list 30 times a second apart, then stops by itself", async () => {
    let polls = 0;
    const core = fakeCore({ start_scan: [A], get_devices: () => (++polls >= 2 ? [B, A] : [A]), stop_scan: null });
    const scan = core.store.actions.startScan();
    expect(core.state().isScanning).toBe(true);
    expect(core.state().connection.message).toBe("正在扫描 Heart Rate Service");
    await vi.advanceTimersByTimeAsync(0);
    expect(core.state().devices).toEqual([A]);
    expect(core.state().selectedId).toBe("aaaa");

    await vi.advanceTimersByTimeAsync(29_999);
    expect(core.count("get_devices")).toBe(29);
    expect(core.count("stop_scan")).toBe(0);
    // The first sensor stays selected even though the list's order changed.
    expect(core.state().devices.map((d) => d.id)).toEqual(["bbbb", "aaaa"]);
    expect(core.state().selectedId).toBe("aaaa");

    await vi.advanceTimersByTimeAsync(1);
    await scan;
    expect(core.count("get_devices")).toBe(30);
    expect(core.count("stop_scan")).toBe(1);
    expect(core.state().connection).toEqual({ state: "Idle", message: "扫描已完成。" });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(core.count("get_devices")).toBe(30);
  });

  it("stop ends the polling at its next check; a list fetch under way is dropped", async () => {
    const pending = deferred<BleDevice[]>();
    let polls = 0;
    const core = fakeCore({ start_scan: [A], get_devices: () => (++polls === 3 ? pending.promise : [A]), stop_scan: null });
    void core.store.actions.startScan();
    await vi.advanceTimersByTimeAsync(3_000);
    expect(core.count("get_devices")).toBe(3);

    await core.store.actions.stopScan();
    expect(core.state().connection).toEqual({ state: "Idle", message: "扫描已停止" });
    pending.resolve([A, B]);
    await vi.advanceTimersByTimeAsync(40_000);
    expect(core.count("get_devices")).toBe(3);
    expect(core.count("stop_scan")).toBe(1);
    expect(core.state().devices).toEqual([A]);
    expect(core.state().connection.state).toBe("Idle");
  });

  it.each([
    ["the core refuses start_scan", fakeCore({ start_scan: fail("未找到蓝牙适配器") }), "未找到蓝牙适配器"],
    ["the page runs outside the shell", fakeCore({}, false), SHELL_MISSING_MESSAGE],
  ])("ends in Failed without polling when %s", async (_, core, text) => {
    await core.store.actions.startScan();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(core.state().connection).toEqual({ state: "Failed", message: text });
    expect(core.state().lastError).toBe(text);
    expect(core.count("get_devices")).toBe(0);
  });

  it("a connect during a scan ends the polling without a stop_scan of the page's own", async () => {
    const core = fakeCore({ start_scan: [A, B], get_devices: [A, B], connect_device: subscribed("bbbb"), ...details });
    void core.store.actions.startScan();
    await vi.advanceTimersByTimeAsync(2_000);
    await core.store.actions.connectDevice(B);
    await vi.advanceTimersByTimeAsync(40_000);
    expect(core.count("get_devices")).toBe(2);
    expect(core.count("stop_scan")).toBe(0);
    expect(core.state().isLive).toBe(true);
  });
});

describe("connect", () => {
  it("takes the core's record, marks the device connected and reads its details", async () => {
    const core = fakeCore({ start_scan: [A, B], get_devices: [A, B], connect_device: subscribed("bbbb"), ...details });
    void core.store.actions.startScan();
    await vi.advanceTimersByTimeAsync(0);
    core.send("ble://heart-rate", { bpm: 70, timestamp_ms: 1 });

    const connecting = core.store.actions.connectDevice(B);
    expect(core.state().connection).toEqual({ state: "Connecting", device_id: "bbbb", message: "准备连接" });
    expect(core.state().samples).toEqual([]);
    expect(core.state().selectedDevice).toBe(B);
    await connecting;

    const state = core.state();
    expect(state.isLive).toBe(true);
    expect(state.connection).toEqual(subscribed("bbbb"));
    expect(state.devices.map((d) => [d.id, d.is_connected])).toEqual([["aaaa", false], ["bbbb", true]]);
    expect(state.battery).toEqual({ level: 87 });
    expect(state.deviceInfo?.manufacturer).toBe("Acme");
    expect(core.calls.filter((c) => c.cmd.startsWith("read_")).map((c) => c.args)).toEqual([
      { deviceId: "bbbb" },
      { deviceId: "bbbb" },
    ]);
  });

  it("a failed connect ends in Failed with the device and the core's text", async () => {
    const core = fakeCore({ connect_device: fail("连接失败: timed out") });
    await core.store.actions.connectDevice(A);
    expect(core.state().connection).toEqual({ state: "Failed", device_id: "aaaa", message: "连接失败: timed out" });
    expect(core.state().lastError).toBe("连接失败: timed out");
    expect(core.count("read_battery")).toBe(0);
  });

  it("a failed details read leaves that value empty and records the failure", async () => {
    const core = fakeCore({ connect_device: subscribed("aaaa"), read_battery: fail("读取电量失败: gone"), read_device_info: details.read_device_info });
    await core.store.actions.connectDevice(A);
    expect(core.state().isLive).toBe(true);
    expect(core.state().battery).toBeNull();
    expect(core.state().deviceInfo?.model).toBe("H1");
    expect(core.state().lastError).toBe("读取电量失败: gone");
  });
});

describe("a page loaded while the core streams", () => {
  it("shows the stream it finds, with its sensor and details, and asks for no start sensor", async () => {
    const core = fakeCore({
      get_latest_heart_rate: { bpm: 91, timestamp_ms: 5, device_id: "bbbb" },
      get_devices: [A, B],
      take_start_target: { id: "aaaa", name: "HR aaaa", requested: false },
      ...details,
    });
    await vi.advanceTimersByTimeAsync(0);

    const state = core.state();
    expect(state.isLive).toBe(true);
    expect(state.connection).toEqual({ state: "Subscribed", device_id: "bbbb" });
    expect(state.selectedDevice?.id).toBe("bbbb");
    expect(state.devices.map((d) => [d.id, d.is_connected])).toEqual([["aaaa", false], ["bbbb", true]]);
    expect(state.samples).toEqual([{ bpm: 91, timestamp_ms: 5, device_id: "bbbb" }]);
    expect(state.battery).toEqual({ level: 87 });
    expect(core.count("take_start_target")).toBe(0);
  });

  it("without a stream, or once the user began something, it leaves the view as it is", async () => {
    for (const latest of [null, { bpm: 91, timestamp_ms: 5 }]) {
      const core = fakeCore({ get_latest_heart_rate: latest, take_start_target: null });
      await vi.advanceTimersByTimeAsync(0);
      expect(core.state().connection.state).toBe("Idle");
      expect(core.count("take_start_target")).toBe(1);
    }
    const answer = deferred<unknown>();
    const core = fakeCore({ get_latest_heart_rate: () => answer.promise, start_scan: [A], get_devices: [A] });
    void core.store.actions.startScan();
    answer.resolve({ bpm: 91, timestamp_ms: 5, device_id: "bbbb" });
    await vi.advanceTimersByTimeAsync(0);
    expect(core.state().isLive).toBe(false);
    expect(core.state().isScanning).toBe(true);
  });
});

describe("events", () => {
  it("keeps the last 60 samples; a Disconnected record without device resets without reconnecting", async () => {
    const core = fakeCore({ connect_device: subscribed("aaaa"), ...details });
    await core.store.actions.connectDevice(A);
    for (let i = 0; i < 61; i += 1) core.send("ble://heart-rate", { bpm: 60 + i, timestamp_ms: i });
    expect(core.state().samples).toHaveLength(60);
    expect(core.state().samples[0].bpm).toBe(61);
    expect(core.state().currentSample?.bpm).toBe(120);

    core.send("ble://connection-state", { state: "Disconnected" });
    expect(core.state().samples).toEqual([]);
    expect(core.state().battery).toBeNull();
    expect(core.state().connection).toEqual({ state: "Disconnected" });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(core.count("connect_device")).toBe(1);
  });

  it("drops payloads it cannot read", () => {
    const core = fakeCore();
    core.send("ble://heart-rate", null);
    core.send("ble://heart-rate", { timestamp_ms: 1 });
    core.send("ble://connection-state", null);
    expect(core.state().samples).toEqual([]);
    expect(core.state().connection).toEqual({ state: "Idle" });
  });

  it("ble://error while live turns the state to Failed", async () => {
    const core = fakeCore({ connect_device: subscribed("aaaa"), ...details });
    await core.store.actions.connectDevice(A);
    core.send("ble://error", "蓝牙适配器已关闭");
    expect(core.state().isLive).toBe(false);
    expect(core.state().connection).toEqual({ state: "Failed", message: "蓝牙适配器已关闭" });
    expect(core.state().lastError).toBe("蓝牙适配器已关闭");
  });

  it("follows the visibility events and releases every subscription", () => {
    const core = fakeCore();
    core.send("tray://visibility", false);
    core.send("floating://visibility", true);
    expect(core.state().isTrayVisible).toBe(false);
    expect(core.state().isFloatingVisible).toBe(true);
    expect(core.listenerCount()).toBe(5);
    core.store.start()();
    expect(core.listenerCount()).toBe(0);
  });
});

describe("visibility switches", () => {
  it.each([
    ["the core agrees", true, true, true],
    ["the core returns false", true, false, false],
    ["the command fails", true, fail("隐藏菜单栏失败"), false],
    ["hiding fails", false, fail("隐藏菜单栏失败"), true],
  ])("menu bar: %s", async (_, requested, reply, shown) => {
    const core = fakeCore({ set_heart_rate_tray_visible: reply });
    const change = core.store.actions.setTrayVisible(requested);
    expect(core.state().isTrayVisible).toBe(requested);
    await change;
    expect(core.state().isTrayVisible).toBe(shown);
    expect(core.calls.filter((c) => c.cmd.startsWith("set_"))).toEqual([
      { cmd: "set_heart_rate_tray_visible", args: { visible: requested } },
    ]);
  });

  it("a failed overlay switch reverts and records the failure", async () => {
    const core = fakeCore({ set_floating_window_visible: fail("显示悬浮窗失败: no display") });
    await core.store.actions.setFloatingVisible(true);
    expect(core.state().isFloatingVisible).toBe(false);
    expect(core.state().lastError).toBe("显示悬浮窗失败: no display");
  });
});

describe("disconnect", () => {
  const lost = { state: "Disconnected", device_id: "aaaa", message: "连接已断开" };
  const userDisconnected = { state: "Disconnected", device_id: null, message: "用户手动断开" };

  it.each(["before", "after"])(
    "the core's Disconnected arriving %s the command returns starts no reconnection",
    async (when) => {
      const core = fakeCore({ connect_device: subscribed("aaaa"), ...details });
      await core.store.actions.connectDevice(A);
      const reply = deferred<ConnectionStatePayload>();
      core.replies.disconnect_device = () => reply.promise;

      const disconnecting = core.store.actions.disconnectDevice();
      // A link-loss record with a device, as the connection task may send while tearing down.
      if (when === "before") core.send("ble://connection-state", lost);
      reply.resolve(userDisconnected);
      await disconnecting;
      if (when === "after") core.send("ble://connection-state", lost);

      await vi.advanceTimersByTimeAsync(30_000);
      expect(core.count("connect_device")).toBe(1);
      expect(core.state().devices).toEqual([]);
      expect(core.state().selectedId).toBeNull();
      expect(core.state().connection.state).toBe("Disconnected");

      // The flag is clear again: the next unrequested loss reconnects at once.
      core.send("ble://connection-state", lost);
      expect(core.state().connection).toEqual({ state: "Connecting", device_id: "aaaa", message: "Auto reconnecting (1/12)" });
      await vi.advanceTimersByTimeAsync(0);
      expect(core.count("connect_device")).toBe(2);
      expect(core.state().isLive).toBe(true);
    },
  );

  it("a failed disconnect is recorded and the state is cleared anyway", async () => {
    const core = fakeCore({ connect_device: subscribed("aaaa"), ...details, disconnect_device: fail("断开失败: busy") });
    await core.store.actions.connectDevice(A);
    await core.store.actions.disconnectDevice();
    expect(core.state().connection).toEqual({ state: "Disconnected", message: "用户手动断开" });
    expect(core.state().lastError).toBe("断开失败: busy");
    expect(core.state().battery).toBeNull();
  });
});

describe("automatic reconnection", () => {
  const renamed = device("cccc", A.name, -50);

  // Live on A; from then on A cannot be reached and every search lists `found`.
  async function liveThenUnreachable(found: BleDevice[] = []) {
    const core = fakeCore({ connect_device: subscribed("aaaa"), ...details, stop_scan: null });
    await core.store.actions.connectDevice(A);
    core.replies.connect_device = fail("连接失败: not found");
    core.replies.start_scan = [];
    core.replies.get_devices = found;
    return core;
  }

  it("finds the sensor again by name under a new identifier", async () => {
    const core = fakeCore({ connect_device: subscribed("aaaa"), ...details, stop_scan: null });
    await core.store.actions.connectDevice(A);
    core.replies.connect_device = ({ deviceId }: Record<string, unknown>) =>
      deviceId === "cccc" ? subscribed("cccc") : Promise.reject("连接失败: not found");
    core.replies.start_scan = [B];
    core.replies.get_devices = [B, renamed];

    core.send("ble://connection-state", { state: "Disconnected", device_id: "aaaa" });
    expect(core.state().connection.message).toBe("Auto reconnecting (1/12)");
    await vi.advanceTimersByTimeAsync(1_000);

    expect(core.calls.filter((c) => c.cmd === "connect_device").map((c) => c.args.deviceId)).toEqual([
      "aaaa",
      "aaaa",
      "cccc",
    ]);
    const state = core.state();
    expect(state.isLive).toBe(true);
    expect(state.selectedId).toBe("cccc");
    expect(state.devices.map((d) => [d.id, d.is_connected])).toEqual([["bbbb", false], ["cccc", true]]);
    expect(state.battery).toEqual({ level: 87 });
    expect(core.count("stop_scan")).toBe(0);

    // The sensor found by name is now the target: the next loss connects to it directly.
    core.send("ble://connection-state", { state: "Disconnected", device_id: "cccc" });
    await vi.advanceTimersByTimeAsync(0);
    expect(core.calls.filter((c) => c.cmd === "connect_device").at(-1)?.args).toEqual({ deviceId: "cccc" });
  });

  it("gives up after 12 attempts 2500 ms apart, each with a four-try search", async () => {
    const core = await liveThenUnreachable([B]);
    const messages: string[] = [];
    core.store.subscribe(() => messages.push(core.state().connection.message ?? ""));

    core.send("ble://connection-state", { state: "Disconnected", device_id: "aaaa" });
    // One attempt: the search waits 4 × 1000 ms, then the pause of 2500 ms.
    await vi.advanceTimersByTimeAsync(6_500 * 12 - 1);
    expect(core.state().connection.message).toBe("Auto reconnecting (12/12)");
    await vi.advanceTimersByTimeAsync(1);

    expect(core.state().connection).toEqual({
      state: "Disconnected",
      device_id: "aaaa",
      message: "Auto reconnect failed, waiting for manual action",
    });
    expect(core.count("connect_device")).toBe(1 + 12);
    expect(core.count("get_devices")).toBe(12 * 4);
    expect(core.count("stop_scan")).toBe(12);
    expect(core.state().lastError).toBe("Reconnect device not found");
    expect(new Set(messages.filter((m) => m.startsWith("Auto reconnecting"))).size).toBe(12);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(core.count("connect_device")).toBe(13);
  });

  it("a second Disconnected record starts a fresh run and ends the old one", async () => {
    const core = await liveThenUnreachable();

    core.send("ble://connection-state", { state: "Disconnected", device_id: "aaaa" });
    await vi.advanceTimersByTimeAsync(6_500 * 2);
    expect(core.state().connection.message).toBe("Auto reconnecting (3/12)");

    const before = core.count("connect_device");
    core.send("ble://connection-state", { state: "Disconnected", device_id: "aaaa" });
    expect(core.state().connection.message).toBe("Auto reconnecting (1/12)");
    await vi.advanceTimersByTimeAsync(6_500 * 12 + 10_000);
    // The old run stopped at its next check; only the new run's 12 attempts happened.
    expect(core.count("connect_device") - before).toBe(12);
    expect(core.state().connection.message).toBe("Auto reconnect failed, waiting for manual action");
  });

  it("a scan started by the user ends a running reconnection", async () => {
    const core = await liveThenUnreachable();
    core.send("ble://connection-state", { state: "Disconnected", device_id: "aaaa" });
    await vi.advanceTimersByTimeAsync(6_000);
    void core.store.actions.startScan();
    await vi.advanceTimersByTimeAsync(100_000);
    expect(core.count("connect_device")).toBe(2);
    expect(core.state().connection).toEqual({ state: "Idle", message: "扫描已完成。" });
  });
});
