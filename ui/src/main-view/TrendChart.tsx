import { memo, useCallback, useLayoutEffect, useMemo, useRef, useState, type PointerEvent } from "react";
import type { HeartRateSample } from "../bridge";
import {
  CHART_BOTTOM,
  CHART_HEIGHT,
  CHART_WIDTH,
  chartPoints,
  clampToPoints,
  curvePath,
  INITIAL_RANGE,
  nearestIndex,
  nextRange,
  pointOnCurveAtX,
  type ChartRange,
  type Point,
} from "./chart-math";
import { timeOfDay } from "./format";
import { easeOutQuad, replay, useReducedMotion } from "./motion";

// The smoothed range and the sample list it was last moved for; its owner keeps it across mounts.
export interface RangeMemory {
  current: { samples: HeartRateSample[] | null; range: ChartRange };
}

export function newRangeMemory(): RangeMemory["current"] {
  return { samples: null, range: INITIAL_RANGE };
}

interface TrendChartProps {
  samples: HeartRateSample[];
  rangeMemory: RangeMemory;
}

interface Hover {
  index: number;
  x: number;
  y: number;
  left: number;
}

const GUIDES = (
  <g className="chart-guides" aria-hidden="true">
    {[36, 76, 116].map((y) => (
      <line key={y} x1={6} x2={514} y1={y} y2={y} />
    ))}
  </g>
);

// The range eases towards the samples once per new sample list, never per render.
function useSmoothedRange(samples: HeartRateSample[], memory: RangeMemory): ChartRange {
  if (memory.current.samples !== samples) {
    memory.current = { samples, range: nextRange(memory.current.range, samples) };
  }
  return memory.current.range;
}

// Draws the new curve in from slightly short of its length (from nothing for one or two points)
// by sliding a dash over it; pathLength 1 keeps the dash in fractions, so nothing is measured.
function useCurveDrawIn(path: SVGPathElement | null, d: string, count: number, reduced: boolean) {
  useLayoutEffect(() => {
    if (!path || reduced || count === 0) return;
    const short = count > 2;
    replay(
      path,
      { strokeDashoffset: [short ? 0.08 : 1, 0], opacity: [count === 1 ? 0 : 0.7, 1] },
      { duration: short ? 0.22 : 0.36, ease: easeOutQuad },
    );
  }, [path, d, count, reduced]);
}

const TOOLTIP_WIDTH = 88;

// Centred on the marker, but kept over the card so it never runs out of the window at the ends.
function tooltipLeft(markerLeft: number, width: number): number {
  return Math.min(Math.max(markerLeft - TOOLTIP_WIDTH / 2, 0), Math.max(width - TOOLTIP_WIDTH, 0));
}

function markerAt(path: SVGPathElement | null, points: Point[], chartX: number): Point {
  const x = clampToPoints(points, chartX);
  if (!path || points.length === 1) return points[nearestIndex(points, x)];
  return pointOnCurveAtX(path.getTotalLength(), (length) => path.getPointAtLength(length), x);
}

export const TrendChart = memo(function TrendChart({ samples, rangeMemory }: TrendChartProps) {
  const reduced = useReducedMotion();
  const range = useSmoothedRange(samples, rangeMemory);
  const points = useMemo(() => chartPoints(samples, range), [samples, range]);
  const d = useMemo(() => curvePath(points), [points]);
  const [path, setPath] = useState<SVGPathElement | null>(null);
  const cardRef = useRef<HTMLDivElement>(null);
  const pointerX = useRef<number | null>(null);
  const [hover, setHover] = useState<Hover | null>(null);

  useCurveDrawIn(path, d, points.length, reduced);

  const updateHover = useCallback(() => {
    const card = cardRef.current;
    if (pointerX.current === null || points.length === 0 || !card) {
      setHover(null);
      return;
    }
    const marker = markerAt(path, points, pointerX.current);
    const index = nearestIndex(points, clampToPoints(points, pointerX.current));
    const width = card.getBoundingClientRect().width;
    setHover({ index, x: marker.x, y: marker.y, left: tooltipLeft((marker.x / CHART_WIDTH) * width, width) });
  }, [path, points]);

  // A new sample moves the points: keep the marker on the curve under a resting pointer.
  useLayoutEffect(() => {
    if (pointerX.current !== null) updateHover();
  }, [updateHover]);

  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    const rect = event.currentTarget.getBoundingClientRect();
    pointerX.current = ((event.clientX - rect.left) / rect.width) * CHART_WIDTH;
    updateHover();
  };
  const onPointerLeave = () => {
    pointerX.current = null;
    setHover(null);
  };

  const hovered = hover ? samples[hover.index] : undefined;
  return (
    <div
      ref={cardRef}
      className="trend-chart"
      role="img"
      aria-label="最近 60 秒心率趋势"
      onPointerMove={onPointerMove}
      onPointerLeave={onPointerLeave}
    >
      <svg viewBox={`0 0 ${CHART_WIDTH} ${CHART_HEIGHT}`} preserveAspectRatio="none" aria-hidden="true">
        {GUIDES}
        {hover && <line className="chart-hover-line" x1={hover.x} x2={hover.x} y1={4} y2={CHART_BOTTOM} />}
        <path ref={setPath} className={reduced ? "chart-curve" : "chart-curve drawn-in"} d={d} pathLength={1} />
      </svg>
      {hover && hovered && (
        <>
          <span
            className="chart-marker"
            style={{ left: `${(hover.x / CHART_WIDTH) * 100}%`, top: `${(hover.y / CHART_HEIGHT) * 100}%` }}
            aria-hidden="true"
          />
          <div className="chart-tooltip" style={{ left: hover.left }} aria-hidden="true">
            <strong>{hovered.bpm} BPM</strong>
            <span>{timeOfDay(hovered.timestamp_ms)}</span>
          </div>
        </>
      )}
    </div>
  );
});
