import type { HeartRateSample } from "../bridge";

export const CHART_WIDTH = 520;
export const CHART_HEIGHT = 150;
export const CHART_LEFT = 4;
export const CHART_SPAN_X = 512;
export const CHART_BOTTOM = 138;
export const CHART_SPAN_Y = 126;
export const INITIAL_RANGE: ChartRange = { min: 60, max: 120 };

export interface ChartRange {
  min: number;
  max: number;
}

export interface Point {
  x: number;
  y: number;
}

// Where the values are drawn, vertically, in a chart CHART_WIDTH wide.
export interface ChartBox {
  bottom: number;
  spanY: number;
}

const TREND_BOX: ChartBox = { bottom: CHART_BOTTOM, spanY: CHART_SPAN_Y };

// The range that frames the values: their spread plus `headroom`, at least `least` wide.
export function framingRange(values: Iterable<number>, headroom: number, least: number): ChartRange | null {
  let lo = Infinity;
  let hi = -Infinity;
  for (const value of values) {
    if (value < lo) lo = value;
    if (value > hi) hi = value;
  }
  if (lo > hi) return null;
  const mid = (lo + hi) / 2;
  const span = Math.max(hi - lo + headroom, least);
  return { min: mid - span / 2, max: mid + span / 2 };
}

function* bpms(samples: readonly HeartRateSample[]): Iterable<number> {
  for (const { bpm } of samples) yield bpm;
}

// Moves the range 28 % of the way towards one that frames the samples with some headroom,
// so the curve rescales smoothly instead of jumping.
export function nextRange(previous: ChartRange, samples: readonly HeartRateSample[]): ChartRange {
  const target = framingRange(bpms(samples), 12, 26);
  if (!target) return previous;
  return {
    min: 0.72 * previous.min + 0.28 * target.min,
    max: 0.72 * previous.max + 0.28 * target.max,
  };
}

// Evenly spaced across the chart, oldest at the left.
export function valuePoints(values: readonly number[], range: ChartRange, box: ChartBox = TREND_BOX): Point[] {
  const steps = Math.max(values.length - 1, 1);
  const height = Math.max(range.max - range.min, 1);
  return values.map((value, i) => ({
    x: CHART_LEFT + (i / steps) * CHART_SPAN_X,
    y: box.bottom - ((value - range.min) / height) * box.spanY,
  }));
}

export function chartPoints(samples: readonly HeartRateSample[], range: ChartRange): Point[] {
  return valuePoints(samples.map(({ bpm }) => bpm), range);
}

const fixed = (n: number) => n.toFixed(1);

// A smooth curve through every point (Catmull-Rom as cubic Bézier segments).
export function curvePath(points: readonly Point[]): string {
  if (points.length === 0) return "";
  const parts = [`M${fixed(points[0].x)} ${fixed(points[0].y)}`];
  for (let i = 1; i < points.length; i += 1) {
    const before = points[i - 2] ?? points[i - 1];
    const previous = points[i - 1];
    const current = points[i];
    const after = points[i + 1] ?? current;
    const c1x = previous.x + (current.x - before.x) / 6;
    const c1y = previous.y + (current.y - before.y) / 6;
    const c2x = current.x - (after.x - previous.x) / 6;
    const c2y = current.y - (after.y - previous.y) / 6;
    parts.push(`C${fixed(c1x)} ${fixed(c1y)} ${fixed(c2x)} ${fixed(c2y)} ${fixed(current.x)} ${fixed(current.y)}`);
  }
  return parts.join(" ");
}

// Straight segments through every point.
export function polylinePath(points: readonly Point[]): string {
  return points.map(({ x, y }, i) => `${i === 0 ? "M" : "L"}${fixed(x)} ${fixed(y)}`).join(" ");
}

// The sample whose point is nearest to x; the earlier one on a tie.
export function nearestIndex(points: readonly Point[], x: number): number {
  let best = 0;
  for (let i = 1; i < points.length; i += 1) {
    if (Math.abs(points[i].x - x) < Math.abs(points[best].x - x)) best = i;
  }
  return best;
}

export function clampToPoints(points: readonly Point[], x: number): number {
  const first = points[0].x;
  const last = points[points.length - 1].x;
  return Math.min(Math.max(x, first), last);
}

// The point of the drawn curve at x, by bisection over its length.
export function pointOnCurveAtX(
  totalLength: number,
  pointAtLength: (length: number) => Point,
  x: number,
): Point {
  let low = 0;
  let high = totalLength;
  for (let i = 0; i < 18; i += 1) {
    const middle = (low + high) / 2;
    if (pointAtLength(middle).x < x) low = middle;
    else high = middle;
  }
  return pointAtLength((low + high) / 2);
}
