import { memo, useMemo } from "react";
import type { Beat } from "../bridge/beat-window";
import { CHART_WIDTH, framingRange, polylinePath, valuePoints, type ChartBox } from "./chart-math";

const HEIGHT = 56;
// Below the caption, clear of the card's rounded bottom.
const BOX: ChartBox = { bottom: HEIGHT - 5, spanY: HEIGHT - 24 };

// A beat-to-beat line: every RR interval of the last 60 s, framed with 40 ms of headroom and
// never narrower than 120 ms, so a steady rhythm does not look like noise.
export function beatPath(beats: readonly Beat[]): string {
  const values = beats.map((beat) => beat.rr_ms);
  const range = framingRange(values, 40, 120);
  return range ? polylinePath(valuePoints(values, range, BOX)) : "";
}

// Drawn under the trend while the stream brings RR intervals; nothing otherwise.
export const BeatLine = memo(function BeatLine({ beats }: { beats: readonly Beat[] }) {
  const d = useMemo(() => beatPath(beats), [beats]);
  if (beats.length === 0) return null;
  const last = Math.round(beats[beats.length - 1].rr_ms);
  return (
    <div className="beat-line" role="img" aria-label={`最近 60 秒心跳间期，${beats.length} 拍，最近 ${last} 毫秒`}>
      <span className="beat-line-caption" aria-hidden="true">
        心跳间期 · {last} ms
      </span>
      <svg viewBox={`0 0 ${CHART_WIDTH} ${HEIGHT}`} preserveAspectRatio="none" aria-hidden="true">
        <path className="beat-curve" d={d} />
      </svg>
    </div>
  );
});
