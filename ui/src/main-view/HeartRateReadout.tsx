import { memo, useLayoutEffect, useRef } from "react";
import type { BleDevice } from "../bridge";
import { deviceName } from "./format";
import { easeOutCubic, replay, useBreath, useReducedMotion } from "./motion";

const DEFAULT_MESSAGE = "准备扫描并连接手机端Quellmora。";

// The figure nudges 2 px towards where it came from when the value changes, then settles.
const BpmFigure = memo(function BpmFigure({ bpm }: { bpm: number | null }) {
  const reduced = useReducedMotion();
  const figure = useRef<HTMLSpanElement>(null);
  const previous = useRef<number | null>(null);
  useLayoutEffect(() => {
    const before = previous.current;
    previous.current = bpm;
    if (reduced || !figure.current || before === null || bpm === null || before === bpm) return;
    const from = bpm > before ? "translateY(-2px) scale(1.006)" : "translateY(2px) scale(1.006)";
    replay(figure.current, { transform: [from, "none"] }, { duration: 0.18, ease: easeOutCubic });
  }, [bpm, reduced]);
  return (
    <span ref={figure} className="bpm-figure">
      {bpm ?? "--"}
    </span>
  );
});

// 0.95 s out and 0.95 s back, in 16 poses.
const DOT_BREATH = {
  duration: 1.9,
  poses: 16,
  at: (depth: number) => ({ transform: `scale(${1 + 0.16 * depth})` }),
};
const HALO_BREATH = {
  duration: 1.9,
  poses: 16,
  at: (depth: number) => ({ transform: `scale(${1 + 2.16 * depth})`, opacity: depth }),
};

// The live dot breathes with a soft halo; it rests, greyed, while the stream is silent.
const LiveDot = memo(function LiveDot({ stale }: { stale: boolean }) {
  const halo = useBreath<HTMLSpanElement>(!stale, HALO_BREATH, { transform: "none", opacity: 0 });
  const dot = useBreath<HTMLSpanElement>(!stale, DOT_BREATH, { transform: "none" });
  return (
    <span className="live-dot-wrap" aria-hidden="true">
      <span ref={halo} className="live-halo" />
      <span ref={dot} className={stale ? "live-dot stale" : "live-dot"} />
    </span>
  );
});

interface HeartRateReadoutProps {
  bpm: number | null;
  // Linked but not live (silent, or off the skin): the last value stays, dimmed, marked with
  // these words. Null while live.
  pause: string | null;
  device: BleDevice | null;
  message: string | null | undefined;
}

export const HeartRateReadout = memo(function HeartRateReadout({ bpm, pause, device, message }: HeartRateReadoutProps) {
  const stale = pause !== null;
  return (
    <div className="readout">
      <p className="readout-status">
        <LiveDot stale={stale} />
        <span className="readout-device">{deviceName(device)}</span>
      </p>
      <p className={stale ? "readout-value stale" : "readout-value"} aria-live="polite" aria-atomic="true">
        <BpmFigure bpm={bpm} />
        <span className="bpm-unit">BPM</span>
        {stale && <span className="stale-tag">{pause}</span>}
      </p>
      <p className="readout-message">{message ? message : DEFAULT_MESSAGE}</p>
    </div>
  );
});
