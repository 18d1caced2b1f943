import { debugLog, errorText, EVENTS, invokeCommand, listen } from "../bridge";
import type { HeartRateSample } from "../bridge/records";
import { followSession, type SessionSource, type SessionSnapshot } from "../bridge/session-snapshot";
import { FLOATING_SETTINGS_KEY, loadFloatingSettings, normalizeFloatingSettings, type FloatingSettings } from "./floating-settings";

export interface OverlayFeed {
  sample: HeartRateSample | null;
  // A sample is current: "LIVE".
  live: boolean;
  // The last sample is kept but the stream has been silent too long: "WAIT" with the value dimmed.
  stale: boolean;
  // False when the sensor says it is off the skin: "未佩戴" with the value dimmed. Feeds that
  // cannot tell leave it out.
  worn?: boolean;
}

export interface OverlaySink {
  setFeed(feed: OverlayFeed): void;
  setStyle(style: FloatingSettings): void;
}

export const WAITING_FEED: OverlayFeed = { sample: null, live: false, stale: false, worn: true };

// The card's feed from the core's session: a current sample of a running stream is "LIVE"; a
// silent one, or one from a sensor off the skin, keeps its last value dimmed; anything else
// waits without a value.
export function overlayFeed(session: SessionSnapshot): OverlayFeed {
  const sample = session.samples.at(-1) ?? null;
  if (session.connection.state !== "Subscribed" || !sample) return WAITING_FEED;
  const { stale, worn } = session;
  return { sample, live: !stale && worn, stale, worn };
}

const shellSource: SessionSource = { invoke: invokeCommand, listen };

const FLOATING_ATTRIBUTE = "data-floating-window";

function markFloatingDocument(on: boolean): void {
  for (const element of [document.documentElement, document.body]) {
    if (on) element.setAttribute(FLOATING_ATTRIBUTE, "true");
    else element.removeAttribute(FLOATING_ATTRIBUTE);
  }
}

// Starts the overlay: marks the page, follows the core's session and style changes made in other
// windows. Returns the function that ends the session.
export function startOverlaySession(sink: OverlaySink, source: SessionSource = shellSource): () => void {
  let shown: OverlayFeed = WAITING_FEED;
  markFloatingDocument(true);
  debugLog("FloatingWindow mounted", { href: window.location.href });

  const releases = [
    followSession(
      source,
      (session) => {
        const feed = overlayFeed(session);
        if (feed.live !== shown.live || feed.stale !== shown.stale || feed.worn !== shown.worn) {
          // The log's lines stay as they were for a worn sensor.
          const { live, stale } = feed;
          const offSkin = feed.worn === false ? { worn: false } : {};
          debugLog("FloatingWindow feed", { state: session.connection.state, live, stale, ...offSkin });
        }
        shown = feed;
        sink.setFeed(feed);
      },
      (error) => debugLog("FloatingWindow session snapshot failed", { error: errorText(error) }),
    ),
    listen<unknown>(EVENTS.floatingSettings, (style) => sink.setStyle(normalizeFloatingSettings(style))),
  ];

  const onStorage = (event: StorageEvent) => {
    if (event.key === FLOATING_SETTINGS_KEY) sink.setStyle(loadFloatingSettings());
  };
  window.addEventListener("storage", onStorage);

  return () => {
    debugLog("FloatingWindow unmounted");
    markFloatingDocument(false);
    window.removeEventListener("storage", onStorage);
    for (const release of releases) release();
  };
}
