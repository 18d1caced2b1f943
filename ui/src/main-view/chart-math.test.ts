import { describe, expect, it } from "vitest";
import {
  chartPoints,
  clampToPoints,
  curvePath,
  INITIAL_RANGE,
  nearestIndex,
  nextRange,
  pointOnCurveAtX,
  type ChartRange,
} from "./chart-math";
import { beatPath } from "./BeatLine";

const samples = (...bpms: number[]) => bpms.map((bpm, i) => ({ bpm, timestamp_ms: i * 1000 }));

describe("chart range", () => {
  it("moves 28 % towards the target range", () => {
    const range = nextRange(INITIAL_RANGE, samples(80));
    expect(range.min).toBeCloseTo(61.96, 10);
    expect(range.max).toBeCloseTo(112.44, 10);
    expect(nextRange(range, [])).toBe(range);
  });

  it("uses the spread plus 12 when it exceeds 26", () => {
    // lo 70, hi 110: span 52 around 90 gives the target (64, 116).
    const range = nextRange({ min: 64, max: 116 }, samples(70, 110));
    expect(range.min).toBeCloseTo(64, 10);
    expect(range.max).toBeCloseTo(116, 10);
  });

  it("flat samples settle to 26 bpm around the value and a flat line at y 75", () => {
    let range: ChartRange = INITIAL_RANGE;
    const flat = samples(...Array(60).fill(80));
    for (let i = 0; i < 200; i += 1) range = nextRange(range, flat);
    expect(range.min).toBeCloseTo(67, 6);
    expect(range.max).toBeCloseTo(93, 6);
    const points = chartPoints(flat, range);
    expect(points.every((p) => Math.abs(p.y - 75) < 1e-6)).toBe(true);
    expect(curvePath(points)).toMatch(/^M4\.0 75\.0 C/);
    expect(curvePath(points).split(" C").at(-1)).toBe("510.2 75.0 514.6 75.0 516.0 75.0");
  });
});

describe("points and curve", () => {
  const range = { min: 60, max: 120 };

  it("spreads the points over the full width whatever their number", () => {
    expect(chartPoints(samples(90), range)).toEqual([{ x: 4, y: 75 }]);
    expect(chartPoints(samples(60, 120), range)).toEqual([
      { x: 4, y: 138 },
      { x: 516, y: 12 },
    ]);
    expect(chartPoints(samples(70, 70), { min: 70, max: 70 }).map((p) => p.y)).toEqual([138, 138]);
  });

  it("writes one move for one point and Bézier segments with one decimal after it", () => {
    expect(curvePath([])).toBe("");
    expect(curvePath([{ x: 4, y: 75 }])).toBe("M4.0 75.0");
    expect(curvePath([{ x: 4, y: 138 }, { x: 516, y: 12 }])).toBe("M4.0 138.0 C89.3 117.0 430.7 33.0 516.0 12.0");
    expect(
      curvePath([
        { x: 0, y: 0 },
        { x: 6, y: 6 },
        { x: 12, y: 0 },
      ]),
    ).toBe("M0.0 0.0 C1.0 1.0 4.0 6.0 6.0 6.0 C8.0 6.0 11.0 1.0 12.0 0.0");
  });
});

describe("hover", () => {
  const points = [{ x: 4, y: 0 }, { x: 260, y: 0 }, { x: 516, y: 0 }];

  it("clamps to the points and picks the nearest, the earlier on a tie", () => {
    expect(clampToPoints(points, -20)).toBe(4);
    expect(clampToPoints(points, 600)).toBe(516);
    expect(nearestIndex(points, 131)).toBe(0);
    expect(nearestIndex(points, 132)).toBe(0);
    expect(nearestIndex(points, 133)).toBe(1);
    expect(nearestIndex(points, 516)).toBe(2);
  });

  it("finds the curve point at x by bisection over the length", () => {
    // A straight line from (4, 100) to (516, 20), parametrised by length.
    const length = Math.hypot(512, 80);
    const at = (l: number) => ({ x: 4 + (512 * l) / length, y: 100 - (80 * l) / length });
    const marker = pointOnCurveAtX(length, at, 260);
    expect(marker.x).toBeCloseTo(260, 2);
    expect(marker.y).toBeCloseTo(60, 2);
  });
});

describe("the beat-to-beat line", () => {
  it("frames the RR with headroom, draws straight segments, and keeps a steady rhythm flat in its middle", () => {
    const beat = (rr_ms: number) => ({ at_ms: 0, rr_ms });
    // 800..900 ms: 140 ms framed around 850, from y 51 at the bottom up 32.
    expect(beatPath([beat(800), beat(900), beat(850)])).toBe("M4.0 46.4 L260.0 23.6 L516.0 35.0");
    expect(beatPath([beat(850), beat(850)])).toBe("M4.0 35.0 L516.0 35.0");
    expect(beatPath([])).toBe("");
  });
});
