import type { EventName } from "../event-names";
import type { MonitorEnvironment } from "../monitor-state";
import type { HeartRateSample } from "../records";
import { sampleDelta, sessionJson, STREAM_KEYS, type SessionJson } from "./session-json";

// A stand-in for the native core's session in front-end tests: it publishes snapshots and
// sample deltas on "session://snapshot" as the core does, answers `get_session_snapshot` with
// the snapshot it holds (or when the test lets it), and records every command.
export class FakeCore {
  readonly calls: Array<{ cmd: string; args: Record<string, unknown> }> = [];
  session: SessionJson = sessionJson();
  private readonly handlers = new Map<string, Set<(payload: unknown) => void>>();
  private readonly failures = new Map<string, string>();
  private heldAnswer: Promise<void> | null = null;

  // The environment a `MonitorStore` runs in against this core.
  env(isDesktopShell = true): MonitorEnvironment {
    return {
      isDesktopShell,
      invoke: <T>(cmd: string, args: Record<string, unknown> = {}) => this.invoke(cmd, args) as Promise<T>,
      listen: <T>(event: string, handler: (payload: T) => void) => this.listen(event, handler),
    };
  }

  listen<T>(event: string, handler: (payload: T) => void): () => void {
    if (!this.handlers.has(event)) this.handlers.set(event, new Set());
    this.handlers.get(event)!.add(handler as (payload: unknown) => void);
    return () => this.handlers.get(event)?.delete(handler as (payload: unknown) => void);
  }

  emit(event: EventName, payload: unknown): void {
    for (const handler of [...(this.handlers.get(event) ?? [])]) handler(payload);
  }

  listenerCount(): number {
    return [...this.handlers.values()].reduce((sum, set) => sum + set.size, 0);
  }

  commands(): string[] {
    return this.calls.map((call) => call.cmd);
  }

  // The session changes: the new whole snapshot is held and sent.
  publish(patch: SessionJson): void {
    this.session = sessionJson({ ...this.session, ...patch });
    this.emit("session://snapshot", this.session);
  }

  // A new sample: it joins the held snapshot's last 60, and only the delta is sent, with the
  // stream's state changed by `stream`.
  beat(sample: HeartRateSample, stream: SessionJson = {}): void {
    const samples = [...(this.session.samples as unknown[]), sample].slice(-60);
    this.session = sessionJson({ ...this.session, samples, stale: false, ...stream });
    const state = Object.fromEntries(STREAM_KEYS.map((key) => [key, this.session[key]]));
    this.emit("session://snapshot", sampleDelta(sample, state));
  }

  // Keeps `get_session_snapshot` from answering until the returned function is called; the
  // answer is the snapshot held at the time of the call.
  holdAnswer(): () => void {
    let open!: () => void;
    this.heldAnswer = new Promise<void>((resolve) => (open = resolve));
    return open;
  }

  // Makes every later call of `cmd` fail with `text` (null: succeed again).
  fail(cmd: string, text: string | null): void {
    if (text === null) this.failures.delete(cmd);
    else this.failures.set(cmd, text);
  }

  private async invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ cmd, args });
    const failure = this.failures.get(cmd);
    if (failure !== undefined) throw failure;
    switch (cmd) {
      case "get_session_snapshot": {
        const answer = this.session;
        const held = this.heldAnswer;
        this.heldAnswer = null;
        if (held) await held;
        return answer;
      }
      case "set_heart_rate_tray_visible":
      case "set_floating_window_visible":
        return args.visible === true;
      default:
        return null;
    }
  }
}
