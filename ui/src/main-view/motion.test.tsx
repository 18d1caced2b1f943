import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { animate, breathKeyframes, easeOutCubic, playPoses, replay, useBreath } from "./motion";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("breathKeyframes", () => {
  it("swells from rest to the peak at half the cycle and back, along a sinusoidal ease", () => {
    const depths = breathKeyframes({ duration: 1.9, poses: 8, at: (depth) => ({ opacity: depth }) }).map(
      (frame) => frame.opacity as number,
    );
    expect(depths).toHaveLength(9);
    const expected = [0, 0.1464, 0.5, 0.8536, 1, 0.8536, 0.5, 0.1464, 0];
    depths.forEach((depth, k) => expect(depth).toBeCloseTo(expected[k], 4));
  });
});

// jsdom has no Web Animations: each element records what it was asked to run.
function animatedElement() {
  const element = document.createElement("span");
  const started: { keyframes: unknown; cancel: ReturnType<typeof vi.fn> }[] = [];
  element.animate = vi.fn((keyframes: unknown) => {
    const animation = { keyframes, cancel: vi.fn() };
    started.push(animation);
    return animation as unknown as Animation;
  });
  return { element, started };
}

function setHidden(hidden: boolean) {
  vi.spyOn(document, "hidden", "get").mockReturnValue(hidden);
  document.dispatchEvent(new Event("visibilitychange"));
}

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe("motion in a hidden page", () => {
  it("a sample's nudge, the curve's draw-in and one-off motion start only while the page is shown", () => {
    vi.stubGlobal("KeyframeEffect", class {});
    const { element, started } = animatedElement();
    const nudge = () => replay(element, { opacity: [0, 1] }, { duration: 0.2, ease: [0, 0, 1, 1] });
    const entrance = () => animate(element, { opacity: [0, 1] }, { duration: 0.2 });

    setHidden(true);
    nudge();
    entrance();
    expect(started).toHaveLength(0);
    setHidden(false);
    nudge();
    expect(started).toHaveLength(1);
  });

  it("an endless motion stops on hiding with the element at rest, and starts again on showing", () => {
    vi.useFakeTimers();
    vi.stubGlobal("matchMedia", () => ({ matches: false, addEventListener() {}, removeEventListener() {} }));
    const breath = { duration: 1, poses: 4, at: (depth: number) => ({ opacity: depth }) };
    function Dot() {
      return <span ref={useBreath<HTMLSpanElement>(true, breath, { transform: "none", opacity: 0 })} />;
    }
    setHidden(false);
    const container = document.createElement("div");
    document.body.appendChild(container);
    const root = createRoot(container);
    act(() => root.render(<Dot />));
    const dot = container.querySelector("span")!;
    act(() => vi.advanceTimersByTime(500)); // the peak, half a cycle in
    expect(dot.style.opacity).toBe("1");

    act(() => setHidden(true));
    expect([dot.style.transform, dot.style.opacity]).toEqual(["none", "0"]);
    act(() => vi.advanceTimersByTime(1000));
    expect(dot.style.opacity).toBe("0"); // no pose and no eased return while hidden

    act(() => setHidden(false));
    act(() => vi.advanceTimersByTime(500));
    expect(dot.style.opacity).toBe("1");
    act(() => root.unmount());
    container.remove();
    vi.useRealTimers();
  });
});

describe("playPoses", () => {
  const breath = { duration: 1.6, poses: 4, at: (depth: number) => ({ opacity: depth }) };
  // Depths of four poses: rest, half, peak, half.
  const depthAt = (element: HTMLElement) => Math.round(Number(element.style.opacity) * 100) / 100;

  afterEach(() => vi.useRealTimers());

  it("shows each pose from its moment of the cycle until the next, cycle after cycle", () => {
    vi.useFakeTimers();
    const element = document.createElement("span");
    playPoses(element, breath, () => Date.now());
    const seen = [];
    for (let ms = 0; ms < 3200; ms += 200) {
      seen.push(depthAt(element));
      vi.advanceTimersByTime(200);
    }
    expect(seen).toEqual([0, 0, 0.5, 0.5, 1, 1, 0.5, 0.5, 0, 0, 0.5, 0.5, 1, 1, 0.5, 0.5]);
  });

  it("a late timer shows the pose of its moment, and stopping gives back the element's own style", () => {
    let clock = 0;
    const timers: (() => void)[] = [];
    vi.stubGlobal("setTimeout", (run: () => void) => timers.push(run));
    vi.stubGlobal("clearTimeout", () => timers.splice(0));
    const element = document.createElement("span");
    element.style.opacity = "0.3";
    const stop = playPoses(element, breath, () => clock);
    expect(depthAt(element)).toBe(0);
    clock = 850; // the second pose's moment passed unseen
    timers.shift()!();
    expect(depthAt(element)).toBe(1);
    stop();
    expect(element.style.opacity).toBe("0.3");
    expect(timers).toHaveLength(0);
  });
});

describe("replay at a stream's pace", () => {
  it.each([
    { what: "one a second", gapMs: 1000, moves: 10 },
    { what: "just slower than the movement", gapMs: 181, moves: 10 },
    { what: "twenty a second: only the first", gapMs: 50, moves: 1 },
  ])("moves for every sample that comes no sooner than the movement lasts ($what)", ({ gapMs, moves }) => {
    vi.stubGlobal("KeyframeEffect", class {});
    const { element, started } = animatedElement();
    for (let i = 0; i < 10; i += 1) {
      replay(element, { opacity: [0, 1] }, { duration: 0.18, ease: easeOutCubic }, 1000 + i * gapMs);
    }
    expect(started).toHaveLength(moves);
  });

  it("moves again once a fast stream has slowed down", () => {
    vi.stubGlobal("KeyframeEffect", class {});
    const { element, started } = animatedElement();
    for (const at of [0, 50, 100, 150, 1150]) {
      replay(element, { opacity: [0, 1] }, { duration: 0.22, ease: easeOutCubic }, at);
    }
    expect(started).toHaveLength(2);
  });
});
