import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  KEEP_TRYING_INTERVAL_MS,
  KEEP_TRYING_MS,
  keepTryingText,
  MonitorStore,
  RECONNECT_ATTEMPTS,
  RECONNECT_GAVE_UP,
  type MonitorState,
} from "./monitor-state";
import { STALE_AFTER_MS } from "./stale-watch";
import {
  ATTEMPT_MS,
  CONNECT_STEPS,
  DEVICE_NOT_FOUND,
  FakeCore,
  SCANNING_RECORD,
  SENSOR_A as A,
  SENSOR_B as B,
  type FakeSensor,
} from "./testing/fake-core";

const asDevice = (sensor: FakeSensor) => ({ id: sensor.id, name: sensor.name });

// The store against the fake core, with every snapshot it published kept in order.
function harness(sensors: FakeSensor[] = [A, B]) {
  const core = new FakeCore(sensors);
  const store = new MonitorStore(core.env());
  store.start();
  const seen: MonitorState[] = [];
  store.subscribe(() => seen.push(store.getSnapshot()));
  const state = () => store.getSnapshot();
  const callsSince = (mark: number) => core.calls.slice(mark).map((call) => call.cmd);
  return { core, store, state, seen, callsSince };
}

type Harness = ReturnType<typeof harness>;

async function goLive(h: Harness, sensor: FakeSensor = A) {
  await h.store.actions.connectDevice(asDevice(sensor));
  expect(h.state().isLive).toBe(true);
}

// A link loss while the sensor is out of range: attempt 1's connect fails and its search begins.
async function loseLinkOutOfRange(h: Harness) {
  await goLive(h);
  h.core.inRange = [B];
  h.core.dropLink();
  await vi.advanceTimersByTimeAsync(0);
  expect(h.core.sent.at(-1)?.payload).toEqual(SCANNING_RECORD);
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("records the core sends on its own", () => {
  it("a connect shows the core's steps and ends live with the details read", async () => {
    const h = harness();
    await goLive(h, B);
    const steps = h.seen.filter((s) => s.connection.state === "Connecting").map((s) => s.connection.message);
    expect(steps).toEqual(["准备连接", ...CONNECT_STEPS]);
    expect(h.state().battery).toEqual({ level: 77 });
  });

  it("a Scanning record that arrives after the stream started does not end the live view", async () => {
    const h = harness();
    const release = h.core.hold("start_scan");
    void h.store.actions.startScan();
    await vi.advanceTimersByTimeAsync(0);
    await h.store.actions.connectDevice(asDevice(A));
    h.core.emit("ble://connection-state", SCANNING_RECORD);
    release();
    await vi.advanceTimersByTimeAsync(40_000);
    expect(h.state().isLive).toBe(true);
    expect(h.state().battery).toEqual({ level: 41 });
  });

  it("the reconnection search keeps showing the attempt, not a scan", async () => {
    const h = harness();
    await loseLinkOutOfRange(h);
    await vi.advanceTimersByTimeAsync(2_500);
    h.core.inRange = [A, B];
    await vi.advanceTimersByTimeAsync(1_000);
    expect(h.state().isLive).toBe(true);
    const during = h.seen.slice(h.seen.findIndex((s) => s.connection.state === "Disconnected"));
    expect(during.some((s) => s.isScanning)).toBe(false);
    // While the search ran, the view showed the attempt (the core's connect steps come after).
    const shown = during.filter((s) => s.connection.state === "Connecting").map((s) => s.connection.message);
    expect(shown.slice(0, shown.indexOf(CONNECT_STEPS[0]))).toEqual(
      expect.arrayContaining(["Auto reconnecting (1/12)"]),
    );
    expect(shown.slice(0, shown.indexOf(CONNECT_STEPS[0])).every((m) => m === "Auto reconnecting (1/12)")).toBe(true);
  });
});

// Each case: an operation under way, a newer one started meanwhile; the older one must make no
// further call and change nothing once the newer one began.
describe.each<{
  name: string;
  run: (h: Harness) => Promise<{ mark: number }>;
  expectState: (state: MonitorState) => void;
  laterCalls: string[];
}>([
  {
    name: "a scan during a connect",
    run: async (h) => {
      const release = h.core.hold("connect_device");
      void h.store.actions.connectDevice(asDevice(A));
      await vi.advanceTimersByTimeAsync(0);
      void h.store.actions.startScan();
      await vi.advanceTimersByTimeAsync(2_000);
      release();
      await vi.advanceTimersByTimeAsync(0);
      return { mark: h.core.calls.length };
    },
    // The core went live (it stops the scan to connect): the page shows it and its scan loop ends
    // instead of writing "Idle" over the stream 30 s later.
    expectState: (state) => {
      expect(state.isLive).toBe(true);
      expect(state.battery).toBeNull();
    },
    laterCalls: [],
  },
  {
    name: "a stop during a connect",
    run: async (h) => {
      const release = h.core.hold("connect_device");
      void h.store.actions.connectDevice(asDevice(A));
      await vi.advanceTimersByTimeAsync(0);
      await h.store.actions.stopScan();
      expect(h.state().connection).toEqual({ state: "Idle", message: "扫描已停止" });
      const mark = h.core.calls.length;
      release();
      return { mark };
    },
    expectState: (state) => expect(state.battery).toBeNull(),
    // The core went live all the same: its sensor is the one to come back to.
    laterCalls: ["remember_sensor"],
  },
  {
    name: "a scan during a reconnection search",
    run: async (h) => {
      await loseLinkOutOfRange(h);
      await vi.advanceTimersByTimeAsync(1_500);
      void h.store.actions.startScan();
      await vi.advanceTimersByTimeAsync(0);
      return { mark: h.core.calls.length };
    },
    expectState: (state) => {
      expect(state.connection).toEqual({ state: "Idle", message: "扫描已完成。" });
      expect(state.devices.map((d) => d.id)).toEqual(["bbbb"]);
    },
    // Only the user's scan: its 30 polls and its own stop.
    laterCalls: [...Array<string>(30).fill("get_devices"), "stop_scan"],
  },
  {
    name: "a stop during the pause after a failed attempt",
    run: async (h) => {
      await loseLinkOutOfRange(h);
      await vi.advanceTimersByTimeAsync(4_000 + 1_000);
      expect(h.state().connection.message).toBe("Auto reconnecting (1/12)");
      await h.store.actions.stopScan();
      return { mark: h.core.calls.length };
    },
    expectState: (state) => expect(state.connection).toEqual({ state: "Idle", message: "扫描已停止" }),
    laterCalls: [],
  },
  {
    name: "a connect during a reconnection search",
    run: async (h) => {
      await loseLinkOutOfRange(h);
      await vi.advanceTimersByTimeAsync(1_500);
      await h.store.actions.connectDevice(asDevice(B));
      return { mark: h.core.calls.length };
    },
    expectState: (state) => {
      expect(state.isLive).toBe(true);
      expect(state.connection.device_id).toBe("bbbb");
      expect(state.selectedId).toBe("bbbb");
      expect(state.battery).toEqual({ level: 77 });
    },
    laterCalls: [],
  },
])("$name", ({ run, expectState, laterCalls }) => {
  it("the older operation makes no further call and changes nothing", async () => {
    const h = harness();
    const { mark } = await run(h);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(h.callsSince(mark)).toEqual(laterCalls);
    expectState(h.state());
    expect(h.state().connection.message).not.toMatch(/Auto reconnect/);
  });
});

describe("device details", () => {
  it("a slow read for one sensor never lands on the next one", async () => {
    const h = harness();
    const releaseBattery = h.core.hold("read_battery");
    void h.store.actions.connectDevice(asDevice(A));
    await vi.advanceTimersByTimeAsync(0);
    expect(h.state().isLive).toBe(true);
    await h.store.actions.disconnectDevice();
    await h.store.actions.connectDevice(asDevice(B));
    expect(h.state().battery).toEqual({ level: 77 });

    releaseBattery();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.state().battery).toEqual({ level: 77 });
    expect(h.state().deviceInfo?.manufacturer).toBe("HR B");
    // A's read failed once A was gone; that failure belongs to nobody on screen.
    expect(h.state().lastError).toBe("暂无错误");
  });

  it("details of a reconnection that was lost again never land", async () => {
    const h = harness();
    await goLive(h);
    const releaseInfo = h.core.hold("read_device_info");
    h.core.dropLink();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.state().isLive).toBe(true);
    h.core.inRange = [B];
    h.core.dropLink();
    await vi.advanceTimersByTimeAsync(0);
    releaseInfo();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.state().isLive).toBe(false);
    expect(h.state().deviceInfo).toBeNull();
    expect(h.state().battery).toBeNull();
  });
});

describe("failures the view must show", () => {
  it.each<[string, (h: Harness) => Promise<void>, object]>([
    [
      "no adapter",
      async (h) => {
        h.core.adapterPresent = false;
        await h.store.actions.startScan();
      },
      { state: "Failed", message: "未找到蓝牙适配器" },
    ],
    [
      "a connect that fails",
      async (h) => {
        h.core.fail("connect_device", "连接失败: le-connection-abort-by-local");
        await h.store.actions.connectDevice(asDevice(A));
      },
      { state: "Failed", device_id: "aaaa", message: "连接失败: le-connection-abort-by-local" },
    ],
    [
      "a sensor gone from the list",
      async (h) => {
        h.core.inRange = [B];
        await h.store.actions.connectDevice(asDevice(A));
      },
      { state: "Failed", device_id: "aaaa", message: DEVICE_NOT_FOUND },
    ],
    [
      "a reconnection that gave up",
      async (h) => {
        await loseLinkOutOfRange(h);
        await vi.advanceTimersByTimeAsync(6_500 * 12);
      },
      { state: "Disconnected", device_id: "aaaa", message: "Auto reconnect failed, waiting for manual action" },
    ],
  ])("%s ends in a record with the core's text", async (_name, act, record) => {
    const h = harness();
    await act(h);
    expect(h.state().connection).toEqual(record);
  });
});

describe("payloads and replies the page cannot read", () => {
  it.each<[string, unknown]>([
    ["null", null],
    ["a text", "Subscribed"],
    ["a list", [1, 2]],
  ])("a connect reply of %s leaves later updates working", async (_name, reply) => {
    const h = harness();
    h.core.overrides.connect_device = reply;
    await h.store.actions.connectDevice(asDevice(A));
    h.core.overrides.start_scan = [null, 3, { name: "no id" }, { id: "bbbb", name: "HR B" }];
    void h.store.actions.startScan();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.state().isScanning).toBe(true);
    expect(h.state().devices.map((d) => d.id)).toEqual(["bbbb"]);
    h.core.emit("ble://heart-rate", { bpm: 70, timestamp_ms: 1 });
    expect(h.state().currentSample?.bpm).toBe(70);
  });
});

describe("stale data", () => {
  it("a silent stream turns stale after 5 s and live again with the next sample", async () => {
    const h = harness();
    await goLive(h);
    h.core.beat(71);
    await vi.advanceTimersByTimeAsync(STALE_AFTER_MS - 1);
    expect(h.state().isStale).toBe(false);
    h.core.beat(72);
    await vi.advanceTimersByTimeAsync(STALE_AFTER_MS - 1);
    expect(h.state().isStale).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.state()).toMatchObject({ isStale: true, isLive: true });
    expect(h.state().currentSample?.bpm).toBe(72);

    h.core.beat(73);
    expect(h.state().isStale).toBe(false);
    expect(h.state().currentSample?.bpm).toBe(73);
  });

  it("counts from the start of the stream and ends with it", async () => {
    const h = harness();
    await goLive(h);
    await vi.advanceTimersByTimeAsync(STALE_AFTER_MS);
    expect(h.state().isStale).toBe(true);
    await h.store.actions.disconnectDevice();
    expect(h.state().isStale).toBe(false);
    await vi.advanceTimersByTimeAsync(STALE_AFTER_MS * 2);
    expect(h.state().isStale).toBe(false);
  });
});

const GAVE_UP = { state: "Disconnected", device_id: "aaaa", message: RECONNECT_GAVE_UP };

// The link is lost while the sensor is away, and every quick attempt fails.
async function quickAttemptsFail(h: Harness, keepTrying: boolean) {
  h.core.keepTrying = keepTrying;
  await loseLinkOutOfRange(h);
  await vi.advanceTimersByTimeAsync(ATTEMPT_MS * RECONNECT_ATTEMPTS);
  return h.core.calls.length;
}

describe("持续重连 after the quick attempts give up", () => {
  it("off, the page waits as before and searches no more", async () => {
    const h = harness();
    const mark = await quickAttemptsFail(h, false);
    expect(h.state()).toMatchObject({ connection: GAVE_UP, startSearch: null, isKeepTrying: false, isScanning: false });
    await vi.advanceTimersByTimeAsync(10 * KEEP_TRYING_INTERVAL_MS);
    expect(h.callsSince(mark)).toEqual([]);
  });

  it("on, it shows the slow search in the card, searches every 30 s and connects when the sensor is back", async () => {
    const h = harness();
    const mark = await quickAttemptsFail(h, true);
    expect(h.state()).toMatchObject({
      startSearch: "持续重连中：每 30 秒查找「HR A」（剩余 60 分钟）",
      isKeepTrying: true,
      isScanning: true,
      isLive: false,
    });
    // Nothing blocks the user's own connect meanwhile.
    expect(h.state().connection.state).not.toBe("Connecting");
    await vi.advanceTimersByTimeAsync(KEEP_TRYING_INTERVAL_MS - 1);
    expect(h.callsSince(mark)).toEqual([]);
    const scansBefore = h.core.count("start_scan");
    await vi.advanceTimersByTimeAsync(1);
    expect(h.core.count("start_scan")).toBe(scansBefore + 1);
    await vi.advanceTimersByTimeAsync(KEEP_TRYING_INTERVAL_MS * 3);
    expect(h.core.count("start_scan")).toBe(scansBefore + 4);
    expect(h.core.count("connect_device")).toBe(1 + RECONNECT_ATTEMPTS);
    expect(h.state().startSearch).toBe("持续重连中：每 30 秒查找「HR A」（剩余 59 分钟）");

    h.core.inRange = [A, B];
    await vi.advanceTimersByTimeAsync(KEEP_TRYING_INTERVAL_MS);
    expect(h.state()).toMatchObject({ isLive: true, isKeepTrying: false, startSearch: null, isScanning: false });
    expect(h.state().connection.device_id).toBe("aaaa");
    expect(h.state().battery).toEqual({ level: 41 });
    const connects = h.core.count("connect_device");
    await vi.advanceTimersByTimeAsync(KEEP_TRYING_MS);
    expect(h.core.count("connect_device")).toBe(connects);
  });

  it("ends after an hour in the waiting state of the give-up", async () => {
    const h = harness();
    const mark = await quickAttemptsFail(h, true);
    await vi.advanceTimersByTimeAsync(KEEP_TRYING_MS - 1);
    expect(h.state().startSearch).toBe(keepTryingText("HR A", 1));
    expect(h.state().startSearch).toMatch(/剩余 1 分钟/);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.state()).toMatchObject({ connection: GAVE_UP, startSearch: null, isKeepTrying: false, isScanning: false });
    // A search on each 30 s mark before the hour is up.
    expect(h.callsSince(mark).filter((c) => c === "start_scan")).toHaveLength(KEEP_TRYING_MS / KEEP_TRYING_INTERVAL_MS - 1);
    const after = h.core.calls.length;
    await vi.advanceTimersByTimeAsync(KEEP_TRYING_MS);
    expect(h.core.calls.length).toBe(after);
  });

  it.each<[string, (h: Harness) => Promise<void>, (state: MonitorState) => void]>([
    ["a scan", (h) => h.store.actions.startScan(), (state) => expect(state.connection.message).toBe("扫描已完成。")],
    [
      "停止",
      (h) => h.store.actions.stopScan(),
      (state) => expect(state.connection).toEqual({ state: "Idle", message: "扫描已停止" }),
    ],
    ["a connect", (h) => h.store.actions.connectDevice(asDevice(B)), (state) => expect(state.connection.device_id).toBe("bbbb")],
    [
      "a disconnect",
      (h) => h.store.actions.disconnectDevice(),
      (state) => expect(state.connection).toEqual({ state: "Disconnected", message: "用户手动断开" }),
    ],
  ])("%s ends it at once, in a pause or amid a search", async (_name, act, expectState) => {
    for (const during of ["pause", "search"]) {
      const h = harness();
      await quickAttemptsFail(h, true);
      const releaseScan = during === "search" ? h.core.hold("start_scan") : null;
      await vi.advanceTimersByTimeAsync(KEEP_TRYING_INTERVAL_MS + (during === "search" ? 0 : -1));
      void act(h);
      await vi.advanceTimersByTimeAsync(0);
      expect(h.state().isKeepTrying).toBe(false);
      // The sensor comes back, and the search that was under way finds it: nothing of it lands.
      h.core.inRange = [A, B];
      releaseScan?.();
      const mark = h.core.calls.length;
      await vi.advanceTimersByTimeAsync(KEEP_TRYING_MS);
      expect(h.callsSince(mark).filter((c) => c === "connect_device" || c === "start_scan")).toEqual([]);
      expectState(h.state());
      expect(h.state().isKeepTrying).toBe(false);
    }
  });

  it("a run superseded while it reads the switch applies nothing", async () => {
    const h = harness();
    h.core.keepTrying = true;
    await loseLinkOutOfRange(h);
    const releaseRead = h.core.hold("get_start_connection");
    await vi.advanceTimersByTimeAsync(ATTEMPT_MS * RECONNECT_ATTEMPTS);
    expect(h.core.count("get_start_connection")).toBe(1);
    await h.store.actions.stopScan();
    releaseRead();
    const mark = h.core.calls.length;
    await vi.advanceTimersByTimeAsync(KEEP_TRYING_MS);
    expect(h.callsSince(mark)).toEqual([]);
    expect(h.state()).toMatchObject({
      connection: { state: "Idle", message: "扫描已停止" },
      isKeepTrying: false,
      startSearch: null,
    });
  });
});
