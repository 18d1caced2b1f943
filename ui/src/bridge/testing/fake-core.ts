import type { EventName } from "../event-names";
import type { MonitorEnvironment } from "../monitor-state";
import type { BleDevice, ConnectionStatePayload, HeartRateSample } from "../records";

// A stand-in for the native core in front-end tests. It answers each command the way the real
// core does, including the records the core sends on its own: "Scanning" from start_scan, the
// "Connecting" steps and "Subscribed" from connect_device, "Disconnected" from disconnect_device
// and from a lost link. Commands can be held at the point where the real one waits on the radio,
// to interleave them with other operations, and made to fail with the core's texts.

export interface FakeSensor {
  id: string;
  name: string | null;
  rssi?: number | null;
  battery?: number;
  info?: { sensor_location: string; manufacturer: string; model: string; firmware: string };
}

export const NO_ADAPTER = "未找到蓝牙适配器";
export const DEVICE_NOT_FOUND = "未找到所选设备，请重新扫描";
export const SCANNING_RECORD = { state: "Scanning", message: "正在扫描 Heart Rate Service" };
export const CONNECT_STEPS = ["停止扫描", "建立连接", "发现服务", "订阅心率"];

// The two sensors the scenarios use.
export const SENSOR_A: FakeSensor = { id: "aaaa", name: "HR A", battery: 41 };
export const SENSOR_B: FakeSensor = { id: "bbbb", name: "HR B", battery: 77 };
// One failed quick reconnection attempt: the connect, a four-try search a second apart, the pause.
export const ATTEMPT_MS = 4_000 + 2_500;
const SUBSCRIBED_MESSAGE = "已订阅 Heart Rate Measurement";

interface Gate {
  promise: Promise<void>;
  open: () => void;
}

function gate(): Gate {
  let open!: () => void;
  const promise = new Promise<void>((resolve) => (open = resolve));
  return { promise, open };
}

export class FakeCore {
  readonly calls: Array<{ cmd: string; args: Record<string, unknown> }> = [];
  // Every event the core sent, in order.
  readonly sent: Array<{ event: string; payload: unknown }> = [];
  adapterPresent = true;
  // The sensors in radio range; a scan finds these.
  inRange: FakeSensor[] = [];
  scanning = false;
  connectedId: string | null = null;
  // The settings' start sensor: handed out by the first take_start_target, changed by the page.
  startTarget: { id: string; name: string; requested: boolean } | null = null;
  remembered: { id: string; name: string } | null = null;
  // The settings' "持续重连".
  keepTrying = false;
  // Replies that replace a command's own behaviour (a value, or a function of the arguments).
  readonly overrides: Record<string, unknown | ((args: Record<string, unknown>) => unknown)> = {};
  private readonly handlers = new Map<string, Set<(payload: unknown) => void>>();
  private readonly holds = new Map<string, Gate>();
  private readonly failures = new Map<string, string>();
  private latest: HeartRateSample | null = null;

  constructor(sensors: FakeSensor[] = []) {
    this.inRange = sensors;
  }

  // The environment a `MonitorStore` runs in against this core; timers are the test's own.
  env(isDesktopShell = true): MonitorEnvironment {
    return {
      isDesktopShell,
      invoke: <T>(cmd: string, args: Record<string, unknown> = {}) => this.invoke(cmd, args) as Promise<T>,
      listen: <T>(event: string, handler: (payload: T) => void) => this.listen(event, handler),
      sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
      now: () => Date.now(),
      after: (ms, run) => {
        const timer = setTimeout(run, ms);
        return () => clearTimeout(timer);
      },
    };
  }

  listen<T>(event: string, handler: (payload: T) => void): () => void {
    if (!this.handlers.has(event)) this.handlers.set(event, new Set());
    this.handlers.get(event)!.add(handler as (payload: unknown) => void);
    return () => this.handlers.get(event)?.delete(handler as (payload: unknown) => void);
  }

  emit(event: EventName, payload: unknown): void {
    this.sent.push({ event, payload });
    for (const handler of [...(this.handlers.get(event) ?? [])]) handler(payload);
  }

  listenerCount(): number {
    return [...this.handlers.values()].reduce((sum, set) => sum + set.size, 0);
  }

  count(cmd: string): number {
    return this.calls.filter((call) => call.cmd === cmd).length;
  }

  // Makes the next call of `cmd` wait where the real one waits on the radio (a link for
  // connect_device, the adapter for the others) until the returned function is called.
  hold(cmd: string): () => void {
    const held = gate();
    this.holds.set(cmd, held);
    return held.open;
  }

  // Makes every later call of `cmd` fail with `text` at that same point (null: succeed again).
  fail(cmd: string, text: string | null): void {
    if (text === null) this.failures.delete(cmd);
    else this.failures.set(cmd, text);
  }

  // The link of the connected sensor drops, as the connection task reports it.
  dropLink(reason = "设备连接已断开"): void {
    const id = this.connectedId;
    this.connectedId = null;
    this.latest = null;
    this.emit("ble://connection-state", { state: "Disconnected", device_id: id, message: reason });
  }

  beat(bpm: number): void {
    if (this.connectedId === null) return;
    this.latest = { bpm, timestamp_ms: Date.now(), device_id: this.connectedId } as HeartRateSample;
    this.emit("ble://heart-rate", this.latest);
  }

  private async radio(cmd: string): Promise<void> {
    const held = this.holds.get(cmd);
    if (held) {
      this.holds.delete(cmd);
      await held.promise;
    }
    const failure = this.failures.get(cmd);
    if (failure !== undefined) throw failure;
  }

  private list(): BleDevice[] {
    return this.inRange.map((sensor) => ({
      id: sensor.id,
      name: sensor.name,
      rssi: sensor.rssi ?? -60,
      has_heart_rate_service: true,
      is_connected: sensor.id === this.connectedId,
      last_seen_ms: Date.now(),
    }));
  }

  private adapter(): void {
    if (!this.adapterPresent) throw NO_ADAPTER;
  }

  private sensor(args: Record<string, unknown>): FakeSensor {
    if (this.connectedId !== args.deviceId) throw "尚未连接设备";
    return this.inRange.find((s) => s.id === args.deviceId) ?? { id: String(args.deviceId), name: null };
  }

  private async invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ cmd, args });
    const override = this.overrides[cmd];
    if (override !== undefined) return typeof override === "function" ? override(args) : override;
    switch (cmd) {
      case "start_scan":
        return this.startScan();
      case "get_devices":
        return this.list();
      case "stop_scan":
        this.adapter();
        await this.radio(cmd);
        this.scanning = false;
        return true;
      case "connect_device":
        return this.connect(String(args.deviceId));
      case "disconnect_device":
        return this.disconnect();
      case "read_battery": {
        await this.radio(cmd);
        return { level: this.sensor(args).battery ?? 80 };
      }
      case "read_device_info": {
        await this.radio(cmd);
        const sensor = this.sensor(args);
        return sensor.info ?? { sensor_location: "Chest", manufacturer: sensor.name ?? "", model: "", firmware: "" };
      }
      case "get_latest_heart_rate":
        return this.latest;
      case "set_heart_rate_tray_visible":
      case "set_floating_window_visible":
        return args.visible === true;
      case "take_start_target": {
        const target = this.startTarget;
        this.startTarget = null;
        return target;
      }
      case "remember_sensor":
        this.remembered = { id: String(args.deviceId), name: String(args.name) };
        return null;
      case "forget_sensor":
        this.remembered = null;
        return null;
      case "get_start_connection":
        await this.radio(cmd);
        return { autoConnect: true, keepTrying: this.keepTrying, sensor: this.remembered };
      default:
        return null;
    }
  }

  private async startScan(): Promise<BleDevice[]> {
    this.adapter();
    this.emit("ble://connection-state", SCANNING_RECORD);
    await this.radio("start_scan");
    this.scanning = true;
    return this.list();
  }

  private async connect(deviceId: string): Promise<ConnectionStatePayload> {
    this.adapter();
    if (!this.inRange.some((sensor) => sensor.id === deviceId)) throw DEVICE_NOT_FOUND;
    const step = (message: string) =>
      this.emit("ble://connection-state", { state: "Connecting", device_id: deviceId, message });
    step(CONNECT_STEPS[0]);
    this.scanning = false;
    step(CONNECT_STEPS[1]);
    await this.radio("connect_device");
    step(CONNECT_STEPS[2]);
    step(CONNECT_STEPS[3]);
    this.connectedId = deviceId;
    this.latest = null;
    const subscribed = { state: "Subscribed", device_id: deviceId, message: SUBSCRIBED_MESSAGE };
    this.emit("ble://connection-state", subscribed);
    return subscribed;
  }

  private async disconnect(): Promise<ConnectionStatePayload> {
    await this.radio("disconnect_device");
    this.connectedId = null;
    this.latest = null;
    const record = { state: "Disconnected", device_id: null, message: "用户手动断开" };
    this.emit("ble://connection-state", record);
    return record;
  }
}
