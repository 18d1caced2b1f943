import { afterEach, describe, expect, it, vi } from "vitest";
import {
  HIDDEN_ATTRIBUTE,
  gateWhileHidden,
  stillWhileHidden,
  subscribeWhileShown,
  type PageVisibility,
} from "./page-visibility";

// The page's state as WebKit reports it for a minimized or hidden window.
function fakeVisibility(page: Document) {
  let hidden = false;
  vi.spyOn(page, "hidden", "get").mockImplementation(() => hidden);
  return (next: boolean) => {
    hidden = next;
    page.dispatchEvent(new Event("visibilitychange"));
  };
}

function fakeAnimation(playState: AnimationPlayState, endTime: number) {
  return {
    playState,
    effect: { getComputedTiming: () => ({ endTime }) },
    finish: vi.fn(),
    cancel: vi.fn(),
  };
}

afterEach(() => {
  vi.restoreAllMocks();
  document.documentElement.removeAttribute(HIDDEN_ATTRIBUTE);
});

describe("stillWhileHidden", () => {
  it("on hiding ends what runs: finite motion at its end, endless motion stopped, finished ones left alone", () => {
    const setHidden = fakeVisibility(document);
    const nudge = fakeAnimation("running", 180);
    const paused = fakeAnimation("paused", 300);
    const breath = fakeAnimation("running", Infinity);
    const done = fakeAnimation("finished", 180);
    document.getAnimations = () => [nudge, paused, breath, done] as unknown as Animation[];
    const stop = stillWhileHidden(document);

    expect(nudge.finish).not.toHaveBeenCalled();
    setHidden(true);
    expect([nudge.finish, paused.finish].map((f) => f.mock.calls.length)).toEqual([1, 1]);
    expect(breath.cancel).toHaveBeenCalledTimes(1);
    expect(breath.finish).not.toHaveBeenCalled();
    expect([done.finish, done.cancel].map((f) => f.mock.calls.length)).toEqual([0, 0]);
    stop();
  });

  it("marks the root while hidden only, and lets go on stop", () => {
    const setHidden = fakeVisibility(document);
    document.getAnimations = () => [];
    const root = document.documentElement;
    const stop = stillWhileHidden(document);
    expect(root.hasAttribute(HIDDEN_ATTRIBUTE)).toBe(false);
    setHidden(true);
    expect(root.hasAttribute(HIDDEN_ATTRIBUTE)).toBe(true);
    setHidden(false);
    expect(root.hasAttribute(HIDDEN_ATTRIBUTE)).toBe(false);

    stop();
    setHidden(true);
    expect(root.hasAttribute(HIDDEN_ATTRIBUTE)).toBe(false);
  });

  it("a page loaded hidden starts marked", () => {
    fakeVisibility(document)(true);
    document.getAnimations = () => [];
    const stop = stillWhileHidden(document);
    expect(document.documentElement.hasAttribute(HIDDEN_ATTRIBUTE)).toBe(true);
    stop();
  });
});

class FakePage implements PageVisibility {
  hidden = false;
  readonly listeners = new Set<() => void>();
  addEventListener(_type: "visibilitychange", listener: () => void) {
    this.listeners.add(listener);
  }
  removeEventListener(_type: "visibilitychange", listener: () => void) {
    this.listeners.delete(listener);
  }
  set(hidden: boolean) {
    this.hidden = hidden;
    for (const listener of [...this.listeners]) listener();
  }
}

describe("gateWhileHidden", () => {
  it("delivers at once while shown, and once on showing for all that came while hidden", () => {
    const page = new FakePage();
    let delivered = 0;
    const gate = gateWhileHidden(() => (delivered += 1), page);
    gate.notify();
    expect(delivered).toBe(1);

    page.set(true);
    gate.notify();
    gate.notify();
    gate.notify();
    expect(delivered).toBe(1);
    page.set(false);
    expect(delivered).toBe(2);

    // Hidden and shown again with nothing new: nothing to draw.
    page.set(true);
    page.set(false);
    expect(delivered).toBe(2);
  });

  it("delivers nothing once released, not even what was owed", () => {
    const page = new FakePage();
    let delivered = 0;
    const gate = gateWhileHidden(() => (delivered += 1), page);
    page.set(true);
    gate.notify();
    gate.release();
    page.set(false);
    expect(delivered).toBe(0);
    expect(page.listeners.size).toBe(0);
  });
});

describe("subscribeWhileShown", () => {
  it("passes a store's notices on only while shown and lets go of both on unsubscribe", () => {
    const page = new FakePage();
    const storeListeners = new Set<() => void>();
    const subscribe = subscribeWhileShown((listener) => {
      storeListeners.add(listener);
      return () => storeListeners.delete(listener);
    }, page);
    const change = () => storeListeners.forEach((listener) => listener());

    let renders = 0;
    const unsubscribe = subscribe(() => (renders += 1));
    change();
    page.set(true);
    change();
    change();
    expect(renders).toBe(1);
    page.set(false);
    expect(renders).toBe(2);

    unsubscribe();
    expect(storeListeners.size).toBe(0);
    expect(page.listeners.size).toBe(0);
  });
});
