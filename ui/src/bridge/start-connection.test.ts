import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  KEEP_TRYING_MS,
  keepTryingText,
  MonitorStore,
  RECONNECT_ATTEMPTS,
  startNotFoundText,
  type StartTarget,
} from "./monitor-state";
import { ATTEMPT_MS, FakeCore, SENSOR_A as A, SENSOR_B as B, type FakeSensor } from "./testing/fake-core";

const rememberedA: StartTarget = { id: "aaaa", name: "HR A", requested: false };

function startWith(target: StartTarget | null, sensors: FakeSensor[] = [A, B]) {
  const core = new FakeCore(sensors);
  core.startTarget = target;
  const store = new MonitorStore(core.env());
  const release = store.start();
  const state = () => store.getSnapshot();
  const connects = () => core.calls.filter((c) => c.cmd === "connect_device").map((c) => c.args.deviceId);
  return { core, store, state, connects, release };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("connecting at start", () => {
  it("goes live on the remembered sensor without a click, shown in the scan card meanwhile", async () => {
    const h = startWith(rememberedA);
    const firstLive: Array<string | null | undefined> = [];
    h.store.subscribe(() => {
      const s = h.state();
      if (s.isLive && firstLive.length === 0) firstLive.push(s.selectedDevice?.name);
    });
    const hold = h.core.hold("connect_device");
    await vi.advanceTimersByTimeAsync(0);
    expect(h.state().startSearch).toBe(`正在连接上次的设备「HR A」… (1/${RECONNECT_ATTEMPTS})`);
    expect(h.state().isScanning).toBe(true);
    hold();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.state()).toMatchObject({ isLive: true, isScanning: false, startSearch: null, selectedId: "aaaa" });
    expect(h.state().battery).toEqual({ level: 41 });
    // Linked before anything was listed: the live view names it from the core's first record on.
    expect(firstLive).toEqual(["HR A"]);
    expect(h.state().selectedDevice?.name).toBe("HR A");
    expect(h.connects()).toEqual(["aaaa"]);
    expect(h.core.remembered).toEqual({ id: "aaaa", name: "HR A" });
  });

  it.each<[string, StartTarget, FakeSensor[], string, string[]]>([
    // Named on the command line: searched for first, so the list gives the sensor's own name.
    ["a name from the command line", { id: "HR B", name: "HR B", requested: true }, [A, B], "bbbb", ["bbbb"]],
    ["an address from the command line", { id: "bbbb", name: "bbbb", requested: true }, [A, B], "bbbb", ["bbbb"]],
    // Some sensors come back under a new identifier: the remembered name finds them.
    ["the remembered name under a new identifier", rememberedA, [{ ...A, id: "cccc" }], "cccc", ["aaaa", "cccc"]],
  ])("finds %s", async (_name, target, sensors, liveId, connects) => {
    const h = startWith(target, sensors);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(h.state().isLive).toBe(true);
    expect(h.state().connection.device_id).toBe(liveId);
    expect(h.connects()).toEqual(connects);
    expect(h.core.remembered?.id).toBe(liveId);
    expect(h.state().selectedDevice?.name).toBe(sensors.find((s) => s.id === liveId)?.name);
  });

  it("an absent sensor ends after every attempt in a message, and the scan button works again", async () => {
    const gone: StartTarget = { id: "eeee", name: "Gone Strap", requested: false };
    const h = startWith(gone, [A]);
    await vi.advanceTimersByTimeAsync(ATTEMPT_MS * (RECONNECT_ATTEMPTS - 1));
    expect(h.state().startSearch).toBe(
      `正在连接上次的设备「Gone Strap」… (${RECONNECT_ATTEMPTS}/${RECONNECT_ATTEMPTS})`,
    );
    await vi.advanceTimersByTimeAsync(ATTEMPT_MS);
    expect(h.connects()).toHaveLength(RECONNECT_ATTEMPTS);
    expect(h.state()).toMatchObject({
      connection: { state: "Failed", message: startNotFoundText(gone) },
      startSearch: null,
      isScanning: false,
    });
    expect(startNotFoundText(gone)).toContain("「Gone Strap」");
    // A name from the command line that nothing answers to ends in the same message.
    expect(startNotFoundText({ ...gone, id: "Gone Strap", requested: true })).toBe(startNotFoundText(gone));

    void h.store.actions.startScan();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.state().isScanning).toBe(true);
    expect(h.state().devices.map((d) => d.id)).toEqual(["aaaa"]);
  });

  it("with 持续重连 on, an absent sensor is searched for slowly, then ends in the same message", async () => {
    const gone: StartTarget = { id: "eeee", name: "Gone Strap", requested: false };
    const h = startWith(gone, [A]);
    h.core.keepTrying = true;
    await vi.advanceTimersByTimeAsync(ATTEMPT_MS * RECONNECT_ATTEMPTS);
    expect(h.state()).toMatchObject({ startSearch: keepTryingText("Gone Strap", KEEP_TRYING_MS), isKeepTrying: true });
    await vi.advanceTimersByTimeAsync(KEEP_TRYING_MS);
    expect(h.state()).toMatchObject({
      connection: { state: "Failed", message: startNotFoundText(gone) },
      startSearch: null,
      isKeepTrying: false,
    });
  });

  it("stops like a scan: the card lets go at once and nothing more is tried", async () => {
    const h = startWith(rememberedA, [B]);
    await vi.advanceTimersByTimeAsync(1_500);
    expect(h.state().isScanning).toBe(true);
    const stopping = h.store.actions.stopScan();
    expect(h.state()).toMatchObject({ startSearch: null, isScanning: false });
    await stopping;
    const mark = h.core.calls.length;
    await vi.advanceTimersByTimeAsync(ATTEMPT_MS * RECONNECT_ATTEMPTS);
    expect(h.core.calls.slice(mark)).toEqual([]);
    expect(h.state().connection).toEqual({ state: "Idle", message: "扫描已停止" });
  });

  it("asks once per run, and leaves the page alone when there is nothing or the user came first", async () => {
    const nothing = startWith(null);
    nothing.release();
    nothing.store.start();
    await vi.advanceTimersByTimeAsync(ATTEMPT_MS);
    expect(nothing.core.count("take_start_target")).toBe(1);
    expect(nothing.connects()).toEqual([]);

    const core = new FakeCore([A, B]);
    let answer!: (target: StartTarget) => void;
    core.overrides.take_start_target = () => new Promise((resolve) => (answer = resolve));
    const store = new MonitorStore(core.env());
    store.start();
    await store.actions.connectDevice({ id: "bbbb", name: "HR B" });
    answer(rememberedA);
    await vi.advanceTimersByTimeAsync(ATTEMPT_MS);
    expect(store.getSnapshot().connection.device_id).toBe("bbbb");
    expect(core.calls.filter((c) => c.cmd === "connect_device")).toHaveLength(1);
  });
});

describe("remembering the sensor", () => {
  it("a lost link keeps it; a disconnect by hand forgets it", async () => {
    const h = startWith(null);
    await h.store.actions.connectDevice({ id: "bbbb", name: "HR B" });
    expect(h.core.remembered).toEqual({ id: "bbbb", name: "HR B" });
    h.core.dropLink();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.state().isLive).toBe(true);
    expect(h.core.remembered).toEqual({ id: "bbbb", name: "HR B" });

    await h.store.actions.disconnectDevice();
    expect(h.core.remembered).toBeNull();
  });

  it("a failed forget is shown, and the disconnect still happens", async () => {
    const h = startWith(null);
    await h.store.actions.connectDevice({ id: "aaaa", name: "HR A" });
    h.core.overrides.forget_sensor = () => Promise.reject("保存设置失败: disk full");
    await h.store.actions.disconnectDevice();
    expect(h.state().lastError).toBe("保存设置失败: disk full");
    expect(h.state().connection.state).toBe("Disconnected");
    expect(h.core.connectedId).toBeNull();
  });
});
