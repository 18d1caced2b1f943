import { afterEach, describe, expect, it, vi } from "vitest";
import { HIDDEN_ATTRIBUTE, stillWhileHidden } from "./page-visibility";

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
