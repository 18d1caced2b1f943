import { errorText, invokeCommand, SHELL_MISSING_MESSAGE } from "./commands";
import { EVENTS, type EventName } from "./event-names";
import { listen, type Unsubscribe } from "./events";
import { addBeats, beatsForSnapshot, NO_BEATS, type Beat } from "./beat-window";
import {
  readContact,
  type BatteryLevelPayload,
  type BleDevice,
  type ConnectionStatePayload,
  type DeviceInfoPayload,
  type HeartRateSample,
  type HrvFigures,
  type SensorContact,
} from "./records";
import { followSession, IDLE_SESSION, NO_ERROR, type SessionSnapshot } from "./session-snapshot";
import { isDesktopShell } from "./shell";

export { MAX_SAMPLES, NO_ERROR } from "./session-snapshot";
// Texts of the core's session that the views recognise.
export const RECONNECT_GAVE_UP = "Auto reconnect failed, waiting for manual action";
export const SCAN_FINISHED = "扫描已完成。";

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
  // False until the core's session has been heard from: the views show no state they would
  // only have guessed.
  ready: boolean;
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
  // False while the sensor says it is off the skin.
  isWorn: boolean;
  // What the current sample says of skin contact, null without one.
  contact: SensorContact | null;
  hrv: HrvFigures | null;
  energySessionKj: number | null;
  // The RR intervals of the last 60 s, oldest first.
  beats: readonly Beat[];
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

// The page's own part: what the core does not decide.
interface ViewFields {
  ready: boolean;
  session: SessionSnapshot;
  // Kept here rather than in the core's snapshot, which holds only its last 60 samples.
  beats: readonly Beat[];
  selectedId: string | null;
  isTrayVisible: boolean;
  isFloatingVisible: boolean;
  lastError: string;
}

// What the state needs from the outside world; tests pass a fake one.
export interface MonitorEnvironment {
  isDesktopShell: boolean;
  invoke<T>(command: string, args?: Record<string, unknown>): Promise<T>;
  listen<T>(event: EventName, handler: (payload: T) => void): Unsubscribe;
}

export const shellEnvironment: MonitorEnvironment = { isDesktopShell, invoke: invokeCommand, listen };

// States in which the connection's device is the one the page is about.
const LINKING_STATES = new Set(["Connecting", "Subscribed"]);

function linkedId(connection: ConnectionStatePayload): string | null {
  return LINKING_STATES.has(connection.state) ? (connection.device_id ?? null) : null;
}

// The selection after a new snapshot: a device the core starts linking becomes the selected
// one; otherwise the selection stays while its device is listed, or falls to the first listed.
function followSelection(selectedId: string | null, before: SessionSnapshot, after: SessionSnapshot): string | null {
  const linked = linkedId(after.connection);
  if (linked !== null && linked !== linkedId(before.connection)) return linked;
  if (selectedId !== null && (selectedId === linked || after.devices.some((d) => d.id === selectedId))) {
    return selectedId;
  }
  return after.devices[0]?.id ?? null;
}

// The main window's view of the core's monitoring session, plus the page's own choices (the
// selected row, the display switches). Views read immutable states; every change makes a new
// one and notifies subscribers. The core decides everything about the link: the actions only
// ask it.
export class MonitorStore {
  private fields: ViewFields;
  private state: MonitorState;
  private readonly listeners = new Set<() => void>();
  private subscriptions: Unsubscribe[] = [];

  readonly actions: MonitorActions;

  constructor(private readonly env: MonitorEnvironment = shellEnvironment) {
    this.fields = {
      // Outside the shell nothing will come: the page says so at once.
      ready: !env.isDesktopShell,
      session: env.isDesktopShell
        ? IDLE_SESSION
        : { ...IDLE_SESSION, connection: { state: "Idle", message: SHELL_MISSING_MESSAGE } },
      beats: NO_BEATS,
      selectedId: null,
      isTrayVisible: true,
      isFloatingVisible: false,
      lastError: NO_ERROR,
    };
    this.actions = {
      startScan: () => this.ask("start_scan"),
      stopScan: () => this.ask("stop_scan"),
      connectDevice: (device) => {
        this.update({ selectedId: device.id });
        return this.ask("connect_device", { deviceId: device.id });
      },
      disconnectDevice: () => this.ask("disconnect_device"),
      setSelectedId: (id) => this.update({ selectedId: id }),
      setTrayVisible: (visible) => this.setVisibility("set_heart_rate_tray_visible", "isTrayVisible", visible),
      setFloatingVisible: (visible) => this.setVisibility("set_floating_window_visible", "isFloatingVisible", visible),
    };
    this.state = this.derive();
  }

  getSnapshot = (): MonitorState => this.state;

  subscribe = (listener: () => void): Unsubscribe => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  // Follows the core's session and the display switches (inside the shell only); returns the
  // release function.
  start(): Unsubscribe {
    if (this.env.isDesktopShell && this.subscriptions.length === 0) {
      this.subscriptions = [
        followSession(
          this.env,
          (session, added) => this.takeSession(session, added),
          (error) => this.recordFailure(error),
        ),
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
  }

  private takeSession(session: SessionSnapshot, added: HeartRateSample | null): void {
    const before = this.fields.session;
    const beats = added ? addBeats(this.fields.beats, added) : beatsForSnapshot(this.fields.beats, session.samples);
    const selectedId = followSelection(this.fields.selectedId, before, session);
    // The core's last error is news only when it changed; the page's own failures stay until then.
    const lastError = session.lastError !== before.lastError ? session.lastError : this.fields.lastError;
    this.update({ ready: true, session, beats, selectedId, lastError });
  }

  private derive(): MonitorState {
    const f = this.fields;
    const s = f.session;
    const previous = this.state as MonitorState | undefined;
    const selectedDevice =
      previous && previous.devices === s.devices && previous.selectedId === f.selectedId
        ? previous.selectedDevice
        : (s.devices.find((device) => device.id === f.selectedId) ??
          (s.device && s.device.id === f.selectedId ? s.device : null));
    const currentSample = s.samples.length > 0 ? s.samples[s.samples.length - 1] : null;
    return {
      ready: f.ready,
      battery: s.battery,
      connection: s.connection,
      currentSample,
      deviceInfo: s.deviceInfo,
      devices: s.devices,
      isLive: s.connection.state === "Subscribed",
      isFloatingVisible: f.isFloatingVisible,
      isScanning: s.connection.state === "Scanning" || s.startSearch !== null,
      isStale: s.stale,
      isWorn: s.worn,
      contact: readContact(currentSample?.contact),
      hrv: s.hrv,
      energySessionKj: s.energySessionKj,
      beats: f.beats,
      isTrayVisible: f.isTrayVisible,
      lastError: f.lastError,
      startSearch: s.startSearch,
      isKeepTrying: s.keepTrying,
      selectedDevice,
      selectedId: f.selectedId,
      actions: this.actions,
      samples: s.samples,
    };
  }

  private update(patch: Partial<ViewFields>): void {
    this.fields = { ...this.fields, ...patch };
    this.state = this.derive();
    for (const listener of this.listeners) listener();
  }

  private recordFailure(error: unknown): string {
    const text = errorText(error);
    this.update({ lastError: text });
    return text;
  }

  // The core answers at once and shows the outcome in its next snapshots. A command it refused
  // (or a page outside the shell) is shown as the failure it is, until the next snapshot.
  private async ask(command: string, args: Record<string, unknown> = {}): Promise<void> {
    try {
      await this.env.invoke<unknown>(command, args);
    } catch (error) {
      const text = this.recordFailure(error);
      const deviceId = typeof args.deviceId === "string" ? { device_id: args.deviceId } : {};
      this.update({ session: { ...this.fields.session, connection: { state: "Failed", ...deviceId, message: text } } });
    }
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
}
