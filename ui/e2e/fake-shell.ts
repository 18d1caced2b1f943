import type { Page } from "@playwright/test";
import { sessionJson, type SessionJson } from "../src/bridge/testing/session-json";

// Installs a fake `window.__QUELLMORA__` before the page's scripts run. Command replies come
// from `window.__fakeReplies[cmd]` (a value, or `{ error: "text" }`), which a test may set at any
// time; every call is recorded in `window.__fakeCalls`. `window.__fakeEmit(event, payload)`
// delivers an event to the page as the core would.
// The core's session: `get_session_snapshot` answers with `window.__fakeSession` unless a reply
// is set; `window.__fakePublish(patch)` changes it and sends the whole snapshot, and
// `window.__fakeSample(sample, stream)` adds a sample to it, changes the stream's state by
// `stream` (worn, hrv, energy_kj_session) and sends only the delta.
export async function installFakeShell(
  page: Page,
  options: { windowLabel?: string; replies?: Record<string, unknown>; session?: SessionJson } = {},
): Promise<void> {
  await page.addInitScript(
    ({ windowLabel, replies, session }) => {
      const listeners = new Map<string, Set<(payload: unknown) => void>>();
      const w = window as unknown as Record<string, unknown>;
      w.__fakeCalls = [] as Array<{ cmd: string; args: unknown }>;
      w.__fakeReplies = { ...replies };
      const deliver = (event: string, payload: unknown) => {
        for (const handler of listeners.get(event) ?? []) handler(payload);
      };
      w.__fakeEmit = deliver;
      w.__fakeSession = session;
      w.__fakePublish = (patch: Record<string, unknown>) => {
        const next = { ...(w.__fakeSession as Record<string, unknown>), ...patch };
        const samples = next.samples as unknown[];
        next.last_sample = samples.length > 0 ? samples[samples.length - 1] : null;
        w.__fakeSession = next;
        deliver("session://snapshot", next);
      };
      w.__fakeSample = (sample: unknown, stream: Record<string, unknown> = {}) => {
        const current = w.__fakeSession as Record<string, unknown>;
        const samples = [...(current.samples as unknown[]), sample].slice(-60);
        const next = { ...current, samples, last_sample: sample, stale: false, ...stream };
        w.__fakeSession = next;
        const { stale, worn, hrv, energy_kj_session } = next;
        deliver("session://snapshot", { type: "sample", sample, stale, worn, hrv, energy_kj_session });
      };
      w.__QUELLMORA__ = {
        windowLabel,
        webviewLabel: windowLabel,
        async invoke(cmd: string, args: Record<string, unknown> = {}) {
          (w.__fakeCalls as Array<unknown>).push({ cmd, args });
          const reply = (w.__fakeReplies as Record<string, unknown>)[cmd];
          if (cmd === "get_session_snapshot" && reply === undefined) return w.__fakeSession;
          if (reply && typeof reply === "object" && "error" in (reply as object)) {
            throw (reply as { error: string }).error;
          }
          return reply === undefined ? null : reply;
        },
        listen(event: string, handler: (payload: unknown) => void) {
          if (!listeners.has(event)) listeners.set(event, new Set());
          listeners.get(event)!.add(handler);
          return () => listeners.get(event)?.delete(handler);
        },
        async emit(event: string, payload: unknown) {
          (w.__fakeCalls as Array<unknown>).push({ cmd: "plugin:event|emit", args: { event, payload } });
          deliver(event, payload);
        },
        async startDragging() {
          (w.__fakeCalls as Array<unknown>).push({ cmd: "plugin:window|start_dragging", args: {} });
        },
        async setTheme(theme: string | null) {
          (w.__fakeCalls as Array<unknown>).push({ cmd: "plugin:app|set_app_theme", args: { theme } });
        },
        async openUrl(url: string) {
          (w.__fakeCalls as Array<unknown>).push({ cmd: "plugin:opener|open_url", args: { url } });
        },
      };
    },
    { windowLabel: options.windowLabel ?? "main", replies: options.replies ?? {}, session: options.session ?? sessionJson() },
  );
}
