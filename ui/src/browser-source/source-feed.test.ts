import { describe, expect, it } from "vitest";
import { STALE_AFTER_MS } from "../bridge/stale-watch";
import { RECONNECT_DELAY_MS, WAITING, startSourceFeed, type FeedEnvironment, type SocketLike } from "./source-feed";

function fakeEnvironment() {
  const sockets: (SocketLike & { url: string; closed: boolean })[] = [];
  const timers: { run: () => void; delay: number; cleared: boolean }[] = [];
  const env: FeedEnvironment = {
    openSocket(url) {
      const socket = { url, closed: false, onmessage: null, onclose: null, close() { this.closed = true; } };
      sockets.push(socket);
      return socket;
    },
    timers: {
      after(delay, run) {
        const timer = { run, delay, cleared: false };
        timers.push(timer);
        return () => {
          timer.cleared = true;
        };
      },
    },
  };
  return { env, sockets, timers };
}

const snapshot = (type: string, bpm: number | null, state = "Subscribed", contact: string | null = null) =>
  JSON.stringify({ type, bpm, timestamp_ms: bpm === null ? null : 5, connection_state: state, device_id: "d", contact });

describe("browser source feed", () => {
  it("shows every sample, waits when the value ends and takes the style", () => {
    const { env, sockets } = fakeEnvironment();
    const feeds: unknown[] = [];
    const styles: unknown[] = [];
    startSourceFeed("ws://127.0.0.1:9770/ws", { setFeed: (f) => feeds.push(f), setStyle: (s) => styles.push(s) }, env);
    expect(sockets[0].url).toBe("ws://127.0.0.1:9770/ws");
    const send = (data: string) => sockets[0].onmessage?.({ data });
    send(snapshot("snapshot", null, "Idle"));
    send(JSON.stringify({ type: "style", style: { template: "mini" } }));
    send(snapshot("heart-rate", 72));
    send(snapshot("heart-rate", 73));
    send("not json");
    send(snapshot("connection-state", null, "Disconnected"));
    expect(feeds).toEqual([
      WAITING,
      { sample: { bpm: 72, timestamp_ms: 5, device_id: "d" }, live: true, stale: false },
      { sample: { bpm: 73, timestamp_ms: 5, device_id: "d" }, live: true, stale: false },
      WAITING,
    ]);
    expect(styles).toEqual([{ template: "mini" }]);
  });

  it("waits with the last value dimmed when the stream goes quiet, as the overlay does", () => {
    const { env, sockets, timers } = fakeEnvironment();
    const feeds: unknown[] = [];
    startSourceFeed("ws://x/ws", { setFeed: (f) => feeds.push(f), setStyle: () => undefined }, env);
    sockets[0].onmessage?.({ data: snapshot("heart-rate", 80) });
    const quiet = timers.filter((t) => t.delay === STALE_AFTER_MS && !t.cleared);
    expect(quiet).toHaveLength(1);
    quiet[0].run();
    expect(feeds.at(-1)).toEqual({ sample: { bpm: 80, timestamp_ms: 5, device_id: "d" }, live: false, stale: true });
    sockets[0].onmessage?.({ data: snapshot("heart-rate", 81) });
    expect(feeds.at(-1)).toMatchObject({ live: true, stale: false });
  });

  it("dims the value while the sensor is off the skin, as when the stream goes quiet", () => {
    const { env, sockets, timers } = fakeEnvironment();
    const feeds: unknown[] = [];
    startSourceFeed("ws://x/ws", { setFeed: (f) => feeds.push(f), setStyle: () => undefined }, env);
    const send = (data: string) => sockets[0].onmessage?.({ data });
    const dimmed = (bpm: number | null) => ({
      sample: bpm === null ? null : { bpm, timestamp_ms: 5, device_id: "d" },
      live: false,
      stale: true,
    });
    send(snapshot("heart-rate", null, "Subscribed", "off"));
    send(snapshot("heart-rate", 80, "Subscribed", "on"));
    send(snapshot("heart-rate", null, "Subscribed", "off"));
    send(snapshot("heart-rate", null, "Subscribed", "off"));
    expect(timers.filter((t) => t.delay === STALE_AFTER_MS).every((t) => t.cleared)).toBe(true);
    send(snapshot("heart-rate", 82, "Subscribed", "on"));
    // A link with no sample yet waits without a value.
    send(snapshot("connection-state", null, "Subscribed", null));
    expect(feeds).toEqual([
      dimmed(null),
      { sample: { bpm: 80, timestamp_ms: 5, device_id: "d" }, live: true, stale: false },
      dimmed(80),
      dimmed(80),
      { sample: { bpm: 82, timestamp_ms: 5, device_id: "d" }, live: true, stale: false },
      WAITING,
    ]);
  });

  it("waits while the app is away and connects again each second until stopped", () => {
    const { env, sockets, timers } = fakeEnvironment();
    const feeds: unknown[] = [];
    const stop = startSourceFeed("ws://x/ws", { setFeed: (f) => feeds.push(f), setStyle: () => undefined }, env);
    sockets[0].onmessage?.({ data: snapshot("heart-rate", 80) });
    sockets[0].onclose?.();
    expect(feeds.at(-1)).toEqual(WAITING);
    const retries = () => timers.filter((t) => t.delay === RECONNECT_DELAY_MS);
    expect(retries()).toHaveLength(1);
    expect(timers.filter((t) => t.delay === STALE_AFTER_MS).every((t) => t.cleared)).toBe(true);
    retries()[0].run();
    expect(sockets).toHaveLength(2);
    sockets[1].onclose?.();
    stop();
    expect(retries()[1].cleared).toBe(true);
    expect(sockets[1].closed).toBe(true);
  });
});
