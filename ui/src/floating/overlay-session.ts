import { debugLog, errorText, invokeCommand, listen } from "../bridge";
import type { ConnectionStatePayload, HeartRateSample } from "../bridge";
import { FLOATING_SETTINGS_KEY, loadFloatingSettings, type FloatingSettings } from "./floating-settings";

export interface OverlayFeed {
  sample: HeartRateSample | null;
  live: boolean;
}

export interface OverlaySink {
  setFeed(feed: OverlayFeed): void;
  setStyle(style: FloatingSettings): void;
}

export const WAITING_FEED: OverlayFeed = { sample: null, live: false };

// States after which no sample is current any more; "Connecting" and "Subscribed" keep the value.
const ENDED_STATES = new Set(["Disconnected", "Failed", "Idle"]);

const FLOATING_ATTRIBUTE = "data-floating-window";

function markFloatingDocument(on: boolean): void {
  for (const element of [document.documentElement, document.body]) {
    if (on) element.setAttribute(FLOATING_ATTRIBUTE, "true");
    else element.removeAttribute(FLOATING_ATTRIBUTE);
  }
}

// Starts the overlay: marks the page, fetches the latest sample and follows the core's events and
// style changes made in other windows. Returns the function that ends it.
export function startOverlaySession(sink: OverlaySink): () => void {
  let active = true;
  markFloatingDocument(true);
  debugLog("FloatingWindow mounted", { href: window.location.href });

  invokeCommand<HeartRateSample | null>("get_latest_heart_rate").then(
    (sample) => {
      const hasSample = sample !== null && sample !== undefined;
      debugLog("FloatingWindow latest sample", { hasSample, bpm: hasSample ? sample.bpm : undefined });
      if (active) sink.setFeed(hasSample ? { sample, live: true } : WAITING_FEED);
    },
    (error: unknown) => debugLog("FloatingWindow latest sample failed", { error: errorText(error) }),
  );

  const releases = [
    listen<HeartRateSample>("ble://heart-rate", (sample) => {
      debugLog("FloatingWindow heart-rate event", { bpm: sample?.bpm });
      sink.setFeed({ sample, live: true });
    }),
    listen<ConnectionStatePayload>("ble://connection-state", (record) => {
      debugLog("FloatingWindow connection event", { state: record?.state });
      if (ENDED_STATES.has(record?.state)) sink.setFeed(WAITING_FEED);
    }),
    listen<FloatingSettings>("floating://settings", (style) => sink.setStyle(style)),
  ];

  const onStorage = (event: StorageEvent) => {
    if (event.key === FLOATING_SETTINGS_KEY) sink.setStyle(loadFloatingSettings());
  };
  window.addEventListener("storage", onStorage);

  return () => {
    active = false;
    debugLog("FloatingWindow unmounted");
    markFloatingDocument(false);
    window.removeEventListener("storage", onStorage);
    for (const release of releases) release();
  };
}
