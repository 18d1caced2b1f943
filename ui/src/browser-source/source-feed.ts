import { browserTimers, StaleWatch, type Timers } from "../bridge/stale-watch";
import { WAITING_FEED, type OverlayFeed } from "../floating/overlay-session";

// One message of the app's WebSocket (/ws): a snapshot, a sample, a link change or the style.
interface SnapshotMessage {
  type: "snapshot" | "heart-rate" | "connection-state";
  bpm: number | null;
  timestamp_ms: number | null;
  connection_state: string;
  device_id: string | null;
  // The last sample's "on", "off" or "unsupported" while the link is up; null before any sample.
  contact?: string | null;
}

interface StyleMessage {
  type: "style";
  style: unknown;
}

type SourceMessage = SnapshotMessage | StyleMessage;

export interface SourceSink {
  setFeed(feed: OverlayFeed): void;
  setStyle(style: unknown): void;
}

export interface SocketLike {
  onmessage: ((event: { data: unknown }) => void) | null;
  onclose: (() => void) | null;
  close(): void;
}

export interface FeedEnvironment {
  openSocket(url: string): SocketLike;
  timers: Timers;
}

export const WAITING = WAITING_FEED;
export const RECONNECT_DELAY_MS = 1000;

// The card's feed from a snapshot: a value is live exactly when the app has a current one. A link
// whose samples have no current value (gone quiet, or the sensor is off the skin) keeps the card's
// last value dimmed, as a quiet stream does; `shown` is the feed on the card now.
export function feedOf(message: SnapshotMessage, shown: OverlayFeed): OverlayFeed {
  if (typeof message.bpm === "number") {
    return {
      sample: { bpm: message.bpm, timestamp_ms: message.timestamp_ms ?? 0, device_id: message.device_id ?? "" },
      live: true,
      stale: false,
    };
  }
  const sampled = message.connection_state === "Subscribed" && typeof message.contact === "string";
  return sampled ? { sample: shown.sample, live: false, stale: true } : WAITING;
}

function parse(data: unknown): SourceMessage | null {
  if (typeof data !== "string") return null;
  try {
    const message = JSON.parse(data) as SourceMessage;
    return typeof message === "object" && message !== null ? message : null;
  } catch {
    return null;
  }
}

// Follows the app through its WebSocket with the overlay's rules: a live value until the link ends,
// "WAIT" with the value dimmed when the stream goes quiet or the sensor is not worn. While the app is away the card waits and
// the page tries again every second, so a source set up before the app starts comes alive with it.
export function startSourceFeed(url: string, sink: SourceSink, env: FeedEnvironment): () => void {
  let stopped = false;
  let socket: SocketLike | null = null;
  let cancelRetry: (() => void) | null = null;
  let feed = WAITING;
  const show = (next: OverlayFeed) => {
    feed = next;
    sink.setFeed(next);
  };
  const staleWatch = new StaleWatch(env.timers, () => {
    if (feed.live) show({ sample: feed.sample, live: false, stale: true });
  });
  const showSnapshot = (message: SnapshotMessage) => {
    const next = feedOf(message, feed);
    if (next.live) staleWatch.arm();
    else staleWatch.disarm();
    show(next);
  };

  const connect = () => {
    cancelRetry = null;
    socket = env.openSocket(url);
    socket.onmessage = ({ data }) => {
      const message = parse(data);
      if (!message) return;
      if (message.type === "style") sink.setStyle(message.style);
      else showSnapshot(message);
    };
    socket.onclose = () => {
      staleWatch.disarm();
      show(WAITING);
      if (!stopped) cancelRetry = env.timers.after(RECONNECT_DELAY_MS, connect);
    };
  };
  connect();

  return () => {
    stopped = true;
    staleWatch.disarm();
    cancelRetry?.();
    socket?.close();
  };
}

export function browserEnvironment(): FeedEnvironment {
  return {
    openSocket: (url) => new WebSocket(url) as unknown as SocketLike,
    timers: browserTimers,
  };
}

// The socket of the server this page came from.
export function socketUrl(location: Location): string {
  return `ws://${location.host}/ws`;
}
