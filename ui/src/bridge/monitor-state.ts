import { errorText, invokeCommand, SHELL_MISSING_MESSAGE } from "./commands";
import { EVENTS, type EventName } from "./event-names";
import { listen, type Unsubscribe } from "./events";
import {
  readConnectionRecord,
  readDeviceList,
  readRecord,
  readSample,
  type BatteryLevelPayload,
  type BleDevice,
  type ConnectionStatePayload,
  type DeviceInfoPayload,
  type HeartRateSample,
} from "./records";
import { isDesktopShell } from "./shell";
import { browserTimers, StaleWatch, type Timers } from "./stale-watch";

export const MAX_SAMPLES = 60;
export const SCAN_POLLS = 30;
export const SCAN_POLL_INTERVAL_MS = 1000;
export const RECONNECT_ATTEMPTS = 12;
export const RECONNECT_PAUSE_MS = 2500;
export const SEARCH_TRIES = 4;
export const NO_ERROR = "暂无错误";
export const RECONNECT_NOT_FOUND = "Reconnect device not found";
export const RECONNECT_GAVE_UP = "Auto reconnect failed, waiting for manual action";
export const SCAN_FINISHED = "扫描已完成。";
// "持续重连": after the quick attempts, one search this often, for at most this long.
export const KEEP_TRYING_INTERVAL_MS = 30_000;
export const KEEP_TRYING_MS = 60 * 60_000;

// The sensor the core hands out at start: the one named on the command line (`requested`),
// or the one that was live last time.
export interface StartTarget {
  id: string;
  name: string;
  requested: boolean;
}

function startLabel(target: StartTarget): string {
  return target.name || target.id;
}

export function startSearchText(target: StartTarget, attempt: number): string {
  const label = `「${startLabel(target)}」`;
  const what = target.requested ? label : `上次的设备${label}`;
  return `正在连接${what}… (${attempt}/${RECONNECT_ATTEMPTS})`;
}

export function startNotFoundText(target: StartTarget): string {
  return `没有找到「${startLabel(target)}」：请确认它已开启并在附近，然后点击“查找附近的蓝牙设备”`;
}

export function keepTryingText(label: string, msLeft: number): string {
  const minutes = Math.max(1, Math.ceil(msLeft / 60_000));
  return `持续重连中：每 ${KEEP_TRYING_INTERVAL_MS / 1000} 秒查找「${label}」（剩余 ${minutes} 分钟）`;
}

function readStartTarget(value: unknown): StartTarget | null {
  if (!value || typeof value !== "object") return null;
  const { id, name, requested } = value as Record<string, unknown>;
  if (typeof id !== "string" || id === "") return null;
  return { id, name: typeof name === "string" ? name : "", requested: requested === true };
}

// What sets one reconnection run apart from another: the automatic one after a lost link is
// quiet in the card; the one at start shows there, with a stop button, until it ends. A sensor
// named on the command line is searched for first: the text may be a name, and the list gives it.
interface RunPlan {
  attempt(attempt: number): string;
  gaveUp: ConnectionStatePayload;
  inCard: boolean;
  searchFirst: boolean;
}

export interface MonitorActions {
  startScan(): Promise<void>;
  stopScan(): Promise<void>;
  connectDevice(device: BleDevice): Promise<void>;
  disconnectDevice(): Promise<void>;
  setSelectedId(id: string | null): void;
  setTrayVisible(visible: boolean): Promise<void>;
  setFloatingVisible(visible: boolean): Promise<void>;
}

export interface MonitorState {
  battery: BatteryLevelPayload | null;
  connection: ConnectionStatePayload;
  currentSample: HeartRateSample | null;
  deviceInfo: DeviceInfoPayload | null;
  devices: BleDevice[];
  isLive: boolean;
  isFloatingVisible: boolean;
  isScanning: boolean;
  // Subscribed, but no sample for a while: the sensor is linked and silent.
  isStale: boolean;
  isTrayVisible: boolean;
  lastError: string;
  // While the search for the start sensor or "持续重连" runs: what the scan card says about it.
  startSearch: string | null;
  // "持续重连" is waiting for the sensor: a slow search the card shows at rest.
  isKeepTrying: boolean;
  selectedDevice: BleDevice | null;
  selectedId: string | null;
  actions: MonitorActions;
  samples: HeartRateSample[];
}

type OwnFields = Omit<MonitorState, "currentSample" | "isLive" | "isScanning" | "selectedDevice" | "actions">;

// What the state needs from the outside world; tests pass a fake one.
export interface MonitorEnvironment extends Timers {
  isDesktopShell: boolean;
  invoke<T>(command: string, args?: Record<string, unknown>): Promise<T>;
  listen<T>(event: EventName, handler: (payload: T) => void): Unsubscribe;
  sleep(ms: number): Promise<void>;
  now(): number;
}

export const shellEnvironment: MonitorEnvironment = {
  isDesktopShell,
  invoke: invokeCommand,
  listen,
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  now: () => Date.now(),
  after: browserTimers.after,
};

function markConnected(devices: BleDevice[], connectedId: string | null): BleDevice[] {
  return devices.map((device) => ({ ...device, is_connected: connectedId !== null && device.id === connectedId }));
}

// True while the operation that took this value is still the newest of its kind.
type StillCurrent = () => boolean;

// The main window's state: scanning, connecting, the recent samples and automatic reconnection.
// Views read immutable snapshots; every change makes a new snapshot and notifies subscribers.
// Every operation checks after each wait whether a newer one has started, and then stops
// without calling the core or changing anything.
export class MonitorStore {
  private fields: OwnFields;
  private snapshot: MonitorState;
  private readonly listeners = new Set<() => void>();
  private subscriptions: Unsubscribe[] = [];

  // Raised to end a running scan loop or reconnection run at its next check.
  private scanGeneration = 0;
  private reconnectGeneration = 0;
  // The reconnection run under way, if any; its own search's "Scanning" record is not a scan.
  private activeRun: number | null = null;
  // The user's scan under way, if any: the only time a "Scanning" record describes the page.
  private activeScan: number | null = null;
  // Set while a disconnect the user asked for is under way, so its "Disconnected" record
  // starts no reconnection.
  private manualDisconnect = false;
  private reconnectTarget: BleDevice | null = null;
  private readonly staleWatch: StaleWatch;
  // The core hands the start target out once per run; a view that starts again does not ask.
  private startTargetAsked = false;

  readonly actions: MonitorActions;

  constructor(private readonly env: MonitorEnvironment = shellEnvironment) {
    this.fields = {
      battery: null,
      connection: env.isDesktopShell ? { state: "Idle" } : { state: "Idle", message: SHELL_MISSING_MESSAGE },
      deviceInfo: null,
      devices: [],
      isFloatingVisible: false,
      isStale: false,
      isTrayVisible: true,
      lastError: NO_ERROR,
      selectedId: null,
      samples: [],
      startSearch: null,
      isKeepTrying: false,
    };
    this.staleWatch = new StaleWatch(env, () => {
      if (this.fields.connection.state === "Subscribed") this.update({ isStale: true });
    });
    this.actions = {
      startScan: () => this.startScan(),
      stopScan: () => this.stopScan(),
      connectDevice: (device) => this.connectDevice(device),
      disconnectDevice: () => this.disconnectDevice(),
      setSelectedId: (id) => this.update({ selectedId: id }),
      setTrayVisible: (visible) => this.setTrayVisible(visible),
      setFloatingVisible: (visible) => this.setFloatingVisible(visible),
    };
    this.snapshot = this.derive();
  }

  getSnapshot = (): MonitorState => this.snapshot;

  subscribe = (listener: () => void): Unsubscribe => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  // Subscribes to the core's events (inside the shell only), then connects to the start sensor if
  // there is one; returns the release function.
  start(): Unsubscribe {
    if (this.env.isDesktopShell && !this.startTargetAsked) {
      this.startTargetAsked = true;
      void this.connectAtStart();
    }
    if (this.env.isDesktopShell && this.subscriptions.length === 0) {
      this.subscriptions = [
        this.env.listen<unknown>(EVENTS.heartRate, (sample) => this.onHeartRate(sample)),
        this.env.listen<unknown>(EVENTS.connectionState, (record) => this.onConnectionState(record)),
        this.env.listen<unknown>(EVENTS.bluetoothError, (text) => this.onError(text)),
        this.env.listen<unknown>(EVENTS.trayVisibility, (visible) => this.update({ isTrayVisible: visible === true })),
        this.env.listen<unknown>(EVENTS.floatingVisibility, (visible) =>
          this.update({ isFloatingVisible: visible === true }),
        ),
      ];
    }
    return () => this.stop();
  }

  private stop(): void {
    for (const release of this.subscriptions) release();
    this.subscriptions = [];
    // Loops still waiting would otherwise keep calling the core for a view that is gone.
    this.scanGeneration += 1;
    this.reconnectGeneration += 1;
    this.staleWatch.disarm();
  }

  private derive(): MonitorState {
    const f = this.fields;
    const previous = this.snapshot as MonitorState | undefined;
    const selectedDevice =
      previous && previous.devices === f.devices && previous.selectedId === f.selectedId
        ? previous.selectedDevice
        : (f.devices.find((device) => device.id === f.selectedId) ?? null);
    return {
      battery: f.battery,
      connection: f.connection,
      currentSample: f.samples.length > 0 ? f.samples[f.samples.length - 1] : null,
      deviceInfo: f.deviceInfo,
      devices: f.devices,
      isLive: f.connection.state === "Subscribed",
      isFloatingVisible: f.isFloatingVisible,
      isScanning: f.connection.state === "Scanning" || f.startSearch !== null,
      isStale: f.isStale,
      isTrayVisible: f.isTrayVisible,
      lastError: f.lastError,
      startSearch: f.startSearch,
      isKeepTrying: f.isKeepTrying,
      selectedDevice,
      selectedId: f.selectedId,
      actions: this.actions,
      samples: f.samples,
    };
  }

  private update(patch: Partial<OwnFields>): void {
    const wasLive = this.fields.connection.state === "Subscribed";
    this.fields = { ...this.fields, ...patch };
    const live = this.fields.connection.state === "Subscribed";
    // Quiet time counts from the start of a stream; leaving it ends the watch.
    if (live !== wasLive) {
      if (live) this.staleWatch.arm();
      else this.staleWatch.disarm();
      this.fields.isStale = false;
    }
    // However a stream began (a click, a reconnection, the start), its sensor is the next start's.
    if (live && !wasLive) this.rememberLiveSensor();
    this.snapshot = this.derive();
    for (const listener of this.listeners) listener();
  }

  private rememberLiveSensor(): void {
    const id = this.fields.connection.device_id;
    if (!id) return;
    const known =
      this.fields.devices.find((d) => d.id === id) ?? (this.reconnectTarget?.id === id ? this.reconnectTarget : null);
    this.env.invoke("remember_sensor", { deviceId: id, name: known?.name ?? "" }).catch((error: unknown) => {
      this.recordFailure(error);
    });
  }

  // Ends any reconnection run at its next check, and its place in the scan card now.
  private supersedeRuns(): void {
    this.reconnectGeneration += 1;
    this.fields.startSearch = null;
    this.fields.isKeepTrying = false;
  }

  private recordFailure(error: unknown): string {
    const text = errorText(error);
    this.update({ lastError: text });
    return text;
  }

  private takeDeviceList(list: unknown): void {
    const devices = readDeviceList(list) ?? [];
    const selectedId = this.fields.selectedId ?? devices[0]?.id ?? null;
    this.update({ devices, selectedId });
  }

  private async startScan(): Promise<void> {
    const generation = ++this.scanGeneration;
    const current = () => this.scanGeneration === generation;
    this.supersedeRuns();
    this.activeScan = generation;
    this.update({
      connection: { state: "Scanning", message: "正在扫描 Heart Rate Service" },
      lastError: NO_ERROR,
      devices: [],
      selectedId: null,
    });
    try {
      const first = await this.env.invoke<unknown>("start_scan", {});
      if (!current()) return;
      this.takeDeviceList(first);
      for (let poll = 0; poll < SCAN_POLLS; poll += 1) {
        await this.env.sleep(SCAN_POLL_INTERVAL_MS);
        if (!current()) return;
        const list = await this.env.invoke<unknown>("get_devices", {});
        if (!current()) return;
        this.takeDeviceList(list);
      }
      await this.env.invoke("stop_scan", {});
      if (!current()) return;
      this.update({ connection: { state: "Idle", message: SCAN_FINISHED } });
    } catch (error) {
      if (!current()) return;
      const text = this.recordFailure(error);
      this.update({ connection: { state: "Failed", message: text } });
    } finally {
      if (this.activeScan === generation) this.activeScan = null;
    }
  }

  private async stopScan(): Promise<void> {
    const generation = ++this.scanGeneration;
    const wasStartSearch = this.fields.startSearch !== null;
    this.supersedeRuns();
    if (wasStartSearch) this.update({});
    try {
      await this.env.invoke("stop_scan", {});
      if (this.scanGeneration !== generation) return;
      this.update({ connection: { state: "Idle", message: "扫描已停止" } });
    } catch (error) {
      if (this.scanGeneration !== generation) return;
      const text = this.recordFailure(error);
      this.update({ connection: { state: "Failed", message: text } });
    }
  }

  private async connectDevice(device: BleDevice): Promise<void> {
    this.scanGeneration += 1;
    this.supersedeRuns();
    const generation = this.reconnectGeneration;
    const current = () => this.reconnectGeneration === generation;
    this.manualDisconnect = false;
    this.reconnectTarget = device;
    this.update({
      selectedId: device.id,
      connection: { state: "Connecting", device_id: device.id, message: "准备连接" },
      samples: [],
      battery: null,
      deviceInfo: null,
    });
    let reply: unknown;
    try {
      reply = await this.env.invoke<unknown>("connect_device", { deviceId: device.id });
    } catch (error) {
      if (!current()) return;
      const text = this.recordFailure(error);
      this.update({ connection: { state: "Failed", device_id: device.id, message: text } });
      return;
    }
    if (!current()) return;
    // An unreadable reply leaves the connection to the core's own records.
    const result = readConnectionRecord(reply);
    const resultId = result?.device_id ?? null;
    this.update({
      ...(result ? { connection: result } : {}),
      devices: markConnected(this.fields.devices, resultId),
    });
    await this.readDeviceDetails(resultId ?? device.id, current);
  }

  // Details land only while the operation that asked for them is current and its device is the
  // one streaming, so a slow read never shows one sensor's battery beside another.
  private async readDeviceDetails(deviceId: string, current: StillCurrent): Promise<void> {
    const read = async <T extends object>(command: string): Promise<T | null> => {
      try {
        return readRecord<T>(await this.env.invoke<unknown>(command, { deviceId }));
      } catch (error) {
        if (current()) this.recordFailure(error);
        return null;
      }
    };
    const [battery, deviceInfo] = await Promise.all([
      read<BatteryLevelPayload>("read_battery"),
      read<DeviceInfoPayload>("read_device_info"),
    ]);
    const { connection } = this.fields;
    const sameDevice = connection.state === "Subscribed" && (connection.device_id ?? deviceId) === deviceId;
    if (current() && sameDevice) this.update({ battery, deviceInfo });
  }

  private async disconnectDevice(): Promise<void> {
    this.manualDisconnect = true;
    this.supersedeRuns();
    const generation = this.reconnectGeneration;
    // A disconnect by hand means: do not come back to this sensor at the next start either.
    const forgotten = this.env.invoke("forget_sensor", {}).catch((error: unknown) => {
      this.recordFailure(error);
    });
    try {
      await this.env.invoke("disconnect_device", {});
    } catch (error) {
      this.recordFailure(error);
    }
    await forgotten;
    // A scan or connect started meanwhile owns the state now.
    if (this.reconnectGeneration !== generation) return;
    this.update({
      connection: { state: "Disconnected", message: "用户手动断开" },
      samples: [],
      battery: null,
      deviceInfo: null,
      devices: [],
      selectedId: null,
    });
  }

  private async setVisibility(
    command: "set_heart_rate_tray_visible" | "set_floating_window_visible",
    field: "isTrayVisible" | "isFloatingVisible",
    visible: boolean,
  ): Promise<void> {
    this.update({ [field]: visible });
    try {
      const inForce = await this.env.invoke<unknown>(command, { visible });
      this.update({ [field]: inForce === true });
    } catch (error) {
      this.update({ [field]: !visible });
      this.recordFailure(error);
    }
  }

  private setTrayVisible(visible: boolean): Promise<void> {
    return this.setVisibility("set_heart_rate_tray_visible", "isTrayVisible", visible);
  }

  private setFloatingVisible(visible: boolean): Promise<void> {
    return this.setVisibility("set_floating_window_visible", "isFloatingVisible", visible);
  }

  // A payload the page cannot read is dropped rather than allowed to break the view.
  private onHeartRate(payload: unknown): void {
    const sample = readSample(payload);
    if (!sample) return;
    const kept = this.fields.samples.length >= MAX_SAMPLES ? this.fields.samples.slice(1) : this.fields.samples;
    const live = this.fields.connection.state === "Subscribed";
    if (live) this.staleWatch.arm();
    this.update({ samples: [...kept, sample], ...(live ? { isStale: false } : {}) });
  }

  // A "Scanning" record is the page's own scan only while that scan is the newest operation; the
  // reconnection search's record, or one that arrives after a newer operation, is not.
  private scanRecordApplies(): boolean {
    const runUnderWay =
      this.activeRun !== null && this.activeRun === this.reconnectGeneration && !this.manualDisconnect;
    return !runUnderWay && this.activeScan !== null && this.activeScan === this.scanGeneration;
  }

  private onConnectionState(payload: unknown): void {
    const record = readConnectionRecord(payload);
    if (!record) return;
    if (record.state === "Scanning" && !this.scanRecordApplies()) return;
    // The core stops scanning when it connects: a scan loop of the page must not outlive that
    // and later write "Idle" over a running stream.
    if (record.state === "Subscribed") this.scanGeneration += 1;
    if (record.state === "Subscribed" && record.device_id) {
      const devices = this.listedWithTarget(record.device_id);
      if (devices !== this.fields.devices) {
        this.update({ connection: record, devices, selectedId: record.device_id });
        return;
      }
    }
    if (record.state !== "Disconnected") {
      this.update({ connection: record });
      return;
    }
    this.update({
      connection: record,
      samples: [],
      battery: null,
      deviceInfo: null,
      devices: markConnected(this.fields.devices, null),
    });
    if (record.device_id && !this.manualDisconnect) void this.autoReconnect(record.device_id);
    this.manualDisconnect = false;
  }

  private onError(text: unknown): void {
    const message = errorText(text);
    this.update({ lastError: message, connection: { state: "Failed", message } });
  }

  private autoReconnect(lostId: string): Promise<void> {
    return this.reconnectRun(lostId, {
      attempt: (attempt) => `Auto reconnecting (${attempt}/${RECONNECT_ATTEMPTS})`,
      gaveUp: { state: "Disconnected", device_id: lostId, message: RECONNECT_GAVE_UP },
      inCard: false,
      searchFirst: false,
    });
  }

  // A page loaded while the core streams (its web process was replaced) shows that stream.
  // Returns whether the core streams.
  private async takeUpStream(): Promise<boolean> {
    let sample: HeartRateSample | null;
    let listed: BleDevice[] | null;
    try {
      sample = readSample(await this.env.invoke<unknown>("get_latest_heart_rate", {}));
      if (!sample?.device_id) return false;
      listed = readDeviceList(await this.env.invoke<unknown>("get_devices", {}));
    } catch (error) {
      this.recordFailure(error);
      return false;
    }
    // Anything the user began meanwhile comes first; so does a view that has gone.
    const idle = this.fields.connection.state === "Idle" && this.activeScan === null;
    if (!idle || this.subscriptions.length === 0) return true;
    const id = sample.device_id;
    this.staleWatch.arm();
    this.update({
      connection: { state: "Subscribed", device_id: id },
      selectedId: id,
      devices: markConnected(listed ?? this.fields.devices, id),
      samples: this.fields.samples.length > 0 ? this.fields.samples : [sample],
    });
    const generation = this.reconnectGeneration;
    void this.readDeviceDetails(id, () => this.reconnectGeneration === generation);
    return true;
  }

  // Searches for the start sensor as a reconnection would: by its identifier, then by its name
  // (a sensor named on the command line is found by either), with the same attempts and pauses.
  private async connectAtStart(): Promise<void> {
    if (await this.takeUpStream()) return;
    let target: StartTarget | null;
    try {
      target = readStartTarget(await this.env.invoke<unknown>("take_start_target", {}));
    } catch (error) {
      this.recordFailure(error);
      return;
    }
    // Anything the user began meanwhile comes first; so does a view that has gone.
    const idle = this.fields.connection.state === "Idle" && this.activeScan === null;
    if (!target || !idle || this.subscriptions.length === 0) return;
    this.reconnectTarget = {
      id: target.id,
      name: target.name || null,
      rssi: null,
      has_heart_rate_service: true,
      is_connected: false,
      last_seen_ms: null,
    };
    const wanted = target;
    await this.reconnectRun(target.id, {
      attempt: (attempt) => startSearchText(wanted, attempt),
      gaveUp: { state: "Failed", device_id: target.id, message: startNotFoundText(target) },
      inCard: true,
      searchFirst: target.requested,
    });
  }

  private async reconnectRun(lostId: string, plan: RunPlan): Promise<void> {
    this.supersedeRuns();
    const run = this.reconnectGeneration;
    const current = () => this.reconnectGeneration === run && !this.manualDisconnect;
    this.activeRun = run;
    try {
      for (let attempt = 1; attempt <= RECONNECT_ATTEMPTS; attempt += 1) {
        if (!current()) return;
        const attemptRecord = { state: "Connecting", device_id: lostId, message: plan.attempt(attempt) };
        this.update({ connection: attemptRecord, ...(plan.inCard ? { startSearch: attemptRecord.message } : {}) });
        try {
          await this.reconnectOnce(lostId, attemptRecord, current, plan.searchFirst);
          return;
        } catch (error) {
          if (!current()) return;
          this.recordFailure(error);
          await this.env.sleep(RECONNECT_PAUSE_MS);
        }
      }
      if (!current()) return;
      if ((await this.keepTryingEnabled()) && current() && (await this.keepTrying(lostId, current))) return;
      if (!current()) return;
      this.update({ connection: plan.gaveUp });
    } finally {
      if (this.activeRun === run) this.activeRun = null;
      if (this.reconnectGeneration === run && this.fields.startSearch !== null) {
        this.update({ startSearch: null, isKeepTrying: false });
      }
    }
  }

  // Read when the quick attempts are over, so the switch's latest position counts. A core that
  // cannot say counts as off.
  private async keepTryingEnabled(): Promise<boolean> {
    try {
      const reply = await this.env.invoke<unknown>("get_start_connection", {});
      return (reply as { keepTrying?: unknown } | null)?.keepTrying === true;
    } catch {
      return false;
    }
  }

  // "持续重连": a search by identifier and name every 30 s for at most an hour, shown in the scan
  // card; a sensor that answers is connected as by any attempt. True once it is back.
  private async keepTrying(lostId: string, current: StillCurrent): Promise<boolean> {
    const label = this.reconnectTarget?.name || lostId;
    const began = this.env.now();
    const ends = began + KEEP_TRYING_MS;
    for (let search = 1; ; search += 1) {
      const message = keepTryingText(label, ends - this.env.now());
      const record: ConnectionStatePayload = { state: "Disconnected", device_id: lostId, message };
      this.update({ connection: record, startSearch: message, isKeepTrying: true });
      const searchAt = Math.min(began + search * KEEP_TRYING_INTERVAL_MS, ends);
      await this.env.sleep(Math.max(0, searchAt - this.env.now()));
      if (!current() || this.env.now() >= ends) return false;
      try {
        await this.reconnectOnce(lostId, record, current, true);
        return current();
      } catch (error) {
        if (!current()) return false;
        this.recordFailure(error);
      }
    }
  }

  // One attempt: connect to the target, or search for it and connect to what was found. Throws
  // when the attempt failed; returns quietly when it succeeded or was superseded.
  private async reconnectOnce(
    lostId: string,
    attemptRecord: ConnectionStatePayload,
    current: StillCurrent,
    searchFirst: boolean,
  ): Promise<void> {
    let target = this.reconnectTarget;
    let usedId = target?.id ?? lostId;
    let reply: unknown;
    let linked = false;
    if (!searchFirst) {
      try {
        reply = await this.env.invoke<unknown>("connect_device", { deviceId: usedId });
        linked = true;
      } catch {
        if (!current()) return;
        // The core's progress records of the failed try are over: the search shows the attempt.
        this.update({ connection: attemptRecord });
      }
    }
    if (!linked) {
      const found = await this.findReconnectDevice(lostId, current);
      if (!current()) return;
      if (!found) throw new Error(RECONNECT_NOT_FOUND);
      target = found;
      usedId = found.id;
      reply = await this.env.invoke<unknown>("connect_device", { deviceId: usedId });
    }
    if (!current()) return;
    this.reconnectTarget = target ?? {
      id: usedId,
      name: null,
      rssi: null,
      has_heart_rate_service: true,
      is_connected: true,
      last_seen_ms: this.env.now(),
    };
    const result = readConnectionRecord(reply);
    const connectedId = result?.device_id ?? usedId;
    this.update({
      ...(result ? { connection: result } : {}),
      selectedId: connectedId,
      devices: markConnected(this.listedWithTarget(connectedId), connectedId),
    });
    void this.readDeviceDetails(connectedId, current);
  }

  // Linked without a search (at start nothing is listed yet), the target joins the list so that
  // the live view can name it.
  private listedWithTarget(connectedId: string): BleDevice[] {
    const { devices } = this.fields;
    const target = this.reconnectTarget;
    if (devices.some((d) => d.id === connectedId) || target?.id !== connectedId) return devices;
    return [...devices, target];
  }

  // Scans briefly for the lost sensor: by its identifier, or else by the target's exact name,
  // since some sensors come back under a new identifier. Gives up silently once superseded,
  // leaving the scan to whoever started the newer operation.
  private async findReconnectDevice(lostId: string, current: StillCurrent): Promise<BleDevice | null> {
    const name = this.reconnectTarget?.name;
    let list: BleDevice[];
    try {
      list = readDeviceList(await this.env.invoke<unknown>("start_scan", {})) ?? [];
    } catch {
      list = [];
    }
    for (let attempt = 0; attempt < SEARCH_TRIES; attempt += 1) {
      if (!current()) return null;
      const found = list.find((d) => d.id === lostId) ?? (name ? list.find((d) => d.name === name) : undefined);
      if (found) {
        this.update({ devices: list, selectedId: found.id });
        return found;
      }
      await this.env.sleep(SCAN_POLL_INTERVAL_MS);
      if (!current()) return null;
      try {
        list = readDeviceList(await this.env.invoke<unknown>("get_devices", {})) ?? list;
      } catch {
        // keep the previous list
      }
    }
    if (!current()) return null;
    await this.env.invoke("stop_scan", {}).catch(() => undefined);
    return null;
  }
}
