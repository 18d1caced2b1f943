import { animate as animateShown } from "motion/mini";
import { useEffect, useLayoutEffect, useRef, useSyncExternalStore } from "react";
import { isPageShown, subscribeVisibility } from "../bridge/page-visibility";

// Every movement runs as a Web Animation (transform and opacity only), so the page stays idle
// between samples; only the stepped breath (below) is posed by a timer. Curves are cubic-Bézier
// forms of the named easings.
export const easeOutCubic = [0.33, 1, 0.68, 1] as const;
export const easeOutQuad = [0.5, 1, 0.89, 1] as const;
export const easeInOutSine = [0.37, 0, 0.63, 1] as const;
export const easeInOut = [0.42, 0, 0.58, 1] as const;

// A hidden window's page starts no motion: the element keeps its own style, the end state.
export function animate(...args: Parameters<typeof animateShown>): void {
  if (document.hidden) return;
  animateShown(...args);
}

type Bezier = readonly [number, number, number, number];

// Animations that run again on every sample. WebKit keeps memory for every Web Animation ever
// made on an element, so each element gets one that is restarted with the new keyframes.
const replayed = new WeakMap<Element, Animation>();
// When each element last asked for its movement.
const lastAsked = new WeakMap<Element, number>();

// Plays the movement again, unless the last sample came sooner than the movement lasts: a stream
// that fast is drawn still, as under reduced motion, since a movement restarted on every frame
// shows nothing and keeps the page repainting. At a sensor's usual pace every sample moves.
export function replay(
  element: Element,
  keyframes: PropertyIndexedKeyframes,
  options: { duration: number; ease: Bezier },
  now: number = performance.now(),
): void {
  if (document.hidden) return;
  const last = lastAsked.get(element);
  lastAsked.set(element, now);
  if (last !== undefined && now - last < options.duration * 1000) return;
  const timing = { duration: options.duration * 1000, easing: `cubic-bezier(${options.ease.join(", ")})` };
  const animation = replayed.get(element);
  if (animation?.effect instanceof KeyframeEffect) {
    animation.effect.setKeyframes(keyframes);
    animation.effect.updateTiming(timing);
    animation.currentTime = 0;
    animation.play();
    return;
  }
  replayed.set(element, element.animate(keyframes, timing));
}

const REDUCED_QUERY = "(prefers-reduced-motion: reduce)";

function subscribeReduced(onChange: () => void): () => void {
  const query = window.matchMedia?.(REDUCED_QUERY);
  query?.addEventListener("change", onChange);
  return () => query?.removeEventListener("change", onChange);
}

function prefersReduced(): boolean {
  return window.matchMedia?.(REDUCED_QUERY).matches ?? false;
}

export function useReducedMotion(): boolean {
  return useSyncExternalStore(subscribeReduced, prefersReduced, () => false);
}

// False while the window is hidden or minimized.
export function usePageShown(): boolean {
  return useSyncExternalStore(subscribeVisibility, isPageShown, () => true);
}

export interface EntranceOptions {
  y: number;
  duration: number;
  delay?: number;
  scale?: number;
  // When false the element simply appears (used for a second showing of the top bar).
  enabled?: boolean;
}

// Fades the element in from a small offset once, when it mounts.
export function useEntrance<T extends Element>({ y, duration, delay = 0, scale = 1, enabled = true }: EntranceOptions) {
  const ref = useRef<T>(null);
  const reduced = useReducedMotion();
  const played = useRef(false);
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element || played.current) return;
    played.current = true;
    if (reduced || !enabled) return;
    const from = scale === 1 ? `translateY(${y}px)` : `translateY(${y}px) scale(${scale})`;
    animate(element, { opacity: [0, 1], transform: [from, "none"] }, { duration, delay, ease: easeOutCubic });
    // Once per mount: later changes of the options do not replay it.
  }, []);
  return ref;
}

type Keyframes = Record<string, string[] | number[]>;

// Where an eased return to rest would have left the element.
function restAt(element: Element, rest: Record<string, string | number>): void {
  const style = (element as HTMLElement).style;
  for (const [property, value] of Object.entries(rest)) style.setProperty(property, String(value));
}

// Keeps what `start` begins running while `active` and the page is shown (never under reduced
// motion); on stopping, ends it and eases the element back to `rest` in 0.18 s, or puts it there
// at once while hidden.
function useEndless<T extends Element>(
  active: boolean,
  start: (element: T) => () => void,
  rest: Record<string, string | number>,
) {
  const ref = useRef<T>(null);
  const reduced = useReducedMotion();
  const shown = usePageShown();
  const running = active && !reduced && shown;
  useEffect(() => {
    const element = ref.current;
    if (!element || !running) return;
    const stop = start(element);
    return () => {
      stop();
      if (!element.isConnected) return;
      if (document.hidden) restAt(element, rest);
      else animate(element, rest, { duration: 0.18, ease: easeOutCubic });
    };
    // What runs is a constant of each caller; only starting and stopping matter.
  }, [running]);
  return ref;
}

// Repeats an animation endlessly while `active`.
export function useLoop<T extends Element>(
  active: boolean,
  keyframes: Keyframes,
  options: { duration: number; ease?: unknown; times?: number[] },
  rest: Record<string, string | number>,
) {
  return useEndless<T>(
    active,
    (element) => {
      const loop = animateShown(element, keyframes, { ...options, repeat: Infinity } as never);
      return () => loop.stop();
    },
    rest,
  );
}

// A slow endless swell drawn as a few still poses per second instead of one per display frame:
// without GPU compositing every frame repaints, and a breathing dot looks the same at ~8 poses a
// second. The poses follow a sinusoidal ease out to the peak and back.
export interface Breath {
  duration: number; // seconds for one swell and return
  poses: number; // poses per cycle
  at: (depth: number) => Keyframe; // the look at a depth from 0 (rest) to 1 (peak)
}

export function breathKeyframes({ poses, at }: Breath): Keyframe[] {
  const sine = (t: number) => (1 - Math.cos(Math.PI * t)) / 2;
  return Array.from({ length: poses + 1 }, (_, k) => {
    const t = k / poses;
    return at(sine(t <= 0.5 ? t * 2 : (1 - t) * 2));
  });
}

type StyleValues = Record<string, string>;

// Shows pose k from k / poses of the cycle until the next, as a stepped animation would, but from a
// timer: WebKit ticks its display link every frame while a stepped animation runs, which costs
// both processes more than the poses' own repaints. Returns the way to stop, which gives the
// element back the inline style it had.
export function playPoses(element: HTMLElement, breath: Breath, now = () => performance.now()): () => void {
  const poses = breathKeyframes(breath).slice(0, breath.poses);
  const style = element.style as unknown as StyleValues;
  const before: StyleValues = {};
  for (const property of Object.keys(poses[0])) before[property] = style[property];
  const step = (breath.duration * 1000) / breath.poses;
  const start = now();
  let timer: ReturnType<typeof setTimeout>;
  // A late timer shows the pose of its moment, as an animation would.
  const show = () => {
    const pose = Math.floor((now() - start) / step);
    Object.assign(element.style, poses[pose % poses.length]);
    timer = setTimeout(show, Math.max(0, start + (pose + 1) * step - now()));
  };
  show();
  return () => {
    clearTimeout(timer);
    Object.assign(element.style, before);
  };
}

export function useBreath<T extends HTMLElement>(active: boolean, breath: Breath, rest: Record<string, string | number>) {
  return useEndless<T>(active, (element) => playPoses(element, breath), rest);
}
