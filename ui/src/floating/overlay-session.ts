import { debugLog, errorText, EVENTS, invokeCommand, listen } from "../bridge";
import { readConnectionRecord, readSample, type HeartRateSample } from "../bridge/records";
import { browserTimers, StaleWatch, type Timers } from "../bridge/stale-watch";
import { FLOATING_SETTINGS_KEY, loadFloatingSettings, normalizeFloatingSettings, type FloatingSettings } from "./floating-settings";

export interface OverlayFeed {
  sample: HeartRateSample | null;
  // A sample is current: "LIVE".
  live: boolean;
  // The last sample is kept but the stream has been silent too long: "WAIT" with the value dimmed.
  stale: boolean;
}

export interface OverlaySink {
  setFeed(feed: OverlayFeed): void;
  setStyle(style: FloatingSettings): void;
}

export const WAITING_FEED: OverlayFeed = { sample: null, live: false, stale: false };

// States after which no sample is current any more; "Connecting" and "Subscribed" keep the value.
const ENDED_STATES = new Set(["Disconnected", "Failed", "Idle"]);

const FLOATING_ATTRIBUTE = "data-floating-window";

function markFloatingDocument(on: boolean): void {
  for (const element of [document.documentElement, document.body]) {
    if (on) element.setAttribute(FLOATING_ATTRIBUTE, "true");
    else element.removeAttribute(FLOATING_ATTRIBUTE);
  }
}

// Starts the overlay: marks the page, follows the core's events and style changes made in other
// windows, and asks for the latest sample. It listens before it asks, and an answer that comes
// after any event is older than what that event said, so it is dropped. Returns the function that
// ends the session.
export function startOverlaySession(sink: OverlaySink, timers: Timers = browserTimers): () => void {
  let active = true;
  let eventArrived = false;
  let feed = WAITING_FEED;
  const show = (next: OverlayFeed) => {
    feed = next;
    sink.setFeed(next);
  };
  const staleWatch = new StaleWatch(timers, () => {
    if (feed.live) show({ sample: feed.sample, live: false, stale: true });
  });
  const showSample = (sample: HeartRateSample) => {
    staleWatch.arm();
    show({ sample, live: true, stale: false });
  };

  markFloatingDocument(true);
  debugLog("FloatingWindow mounted", { href: window.location.href });

  const releases = [
    listen<unknown>(EVENTS.heartRate, (payload) => {
      eventArrived = true;
      const sample = readSample(payload);
      debugLog("FloatingWindow heart-rate event", { bpm: sample?.bpm });
      if (sample) showSample(sample);
    }),
    listen<unknown>(EVENTS.connectionState, (payload) => {
      eventArrived = true;
      const record = readConnectionRecord(payload);
      debugLog("FloatingWindow connection event", { state: record?.state });
      if (record && ENDED_STATES.has(record.state)) {
        staleWatch.disarm();
        show(WAITING_FEED);
      }
    }),
    listen<unknown>(EVENTS.floatingSettings, (style) => sink.setStyle(normalizeFloatingSettings(style))),
  ];

  const onStorage = (event: StorageEvent) => {
    if (event.key === FLOATING_SETTINGS_KEY) sink.setStyle(loadFloatingSettings());
  };
  window.addEventListener("storage", onStorage);

  invokeCommand<unknown>("get_latest_heart_rate").then(
    (reply) => {
      const sample = readSample(reply);
      debugLog("FloatingWindow latest sample", { hasSample: sample !== null, bpm: sample?.bpm });
      if (!active || eventArrived) return;
      if (sample) showSample(sample);
      else show(WAITING_FEED);
    },
    (error: unknown) => debugLog("FloatingWindow latest sample failed", { error: errorText(error) }),
  );

  return () => {
    active = false;
    staleWatch.disarm();
    debugLog("FloatingWindow unmounted");
    markFloatingDocument(false);
    window.removeEventListener("storage", onStorage);
    for (const release of releases) release();
  };
}
