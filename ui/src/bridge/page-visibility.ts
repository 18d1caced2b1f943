// A minimized or hidden window's page is never painted, and WebKit suspends its animations where
// they stand: each would wait "running" until the window is shown, then play out late. So while
// hidden the page starts no motion, and what runs when it is hidden ends at once in its end state.

// What the page tells about being on screen; tests pass a fake one.
export interface PageVisibility {
  readonly hidden: boolean;
  addEventListener(type: "visibilitychange", listener: () => void): void;
  removeEventListener(type: "visibilitychange", listener: () => void): void;
}

// The page while hidden: the root carries it, and a style rule turns transitions off under it.
export const HIDDEN_ATTRIBUTE = "data-page-hidden";

// Finite animations jump to their end; endless ones end (their owners start them again on showing).
function settle(animations: Animation[]): void {
  for (const animation of animations) {
    if (animation.playState !== "running" && animation.playState !== "paused") continue;
    if (animation.effect?.getComputedTiming().endTime === Infinity) animation.cancel();
    else animation.finish();
  }
}

// For the whole life of the page; returns the way to stop.
export function stillWhileHidden(page: Document = document): () => void {
  const root = page.documentElement;
  const apply = () => {
    if (page.hidden) {
      root.setAttribute(HIDDEN_ATTRIBUTE, "");
      settle(page.getAnimations());
    } else if (root.hasAttribute(HIDDEN_ATTRIBUTE)) {
      // Styles changed while hidden are resolved before transitions are allowed again, so
      // showing does not play them late.
      void root.offsetWidth;
      root.removeAttribute(HIDDEN_ATTRIBUTE);
    }
  };
  apply();
  page.addEventListener("visibilitychange", apply);
  return () => page.removeEventListener("visibilitychange", apply);
}

// False while the page is hidden.
export function isPageShown(page: PageVisibility = document): boolean {
  return !page.hidden;
}

export function subscribeVisibility(onChange: () => void, page: PageVisibility = document): () => void {
  page.addEventListener("visibilitychange", onChange);
  return () => page.removeEventListener("visibilitychange", onChange);
}

export interface ShownGate {
  // Delivers now while the page is shown; while it is hidden, only notes that a delivery is owed.
  notify(): void;
  release(): void;
}

// A hidden page draws nothing, so changes that only feed its pixels wait: `deliver` runs once
// when the page is shown again, with whatever is current by then.
export function gateWhileHidden(deliver: () => void, page: PageVisibility = document): ShownGate {
  let owed = false;
  const onVisibility = () => {
    if (page.hidden || !owed) return;
    owed = false;
    deliver();
  };
  page.addEventListener("visibilitychange", onVisibility);
  return {
    notify() {
      if (page.hidden) owed = true;
      else deliver();
    },
    release() {
      page.removeEventListener("visibilitychange", onVisibility);
    },
  };
}

type Subscribe = (onChange: () => void) => () => void;

// A store's subscribe function whose change notices reach the view only while the page is shown;
// the store itself keeps up all along.
export function subscribeWhileShown(subscribe: Subscribe, page: PageVisibility = document): Subscribe {
  return (onChange) => {
    const gate = gateWhileHidden(onChange, page);
    const release = subscribe(() => gate.notify());
    return () => {
      release();
      gate.release();
    };
  };
}
