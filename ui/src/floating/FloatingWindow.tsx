import { useEffect, useState, type PointerEvent } from "react";
import { flushSync } from "react-dom";
import { startDragging } from "../bridge";
import { gateWhileHidden } from "../bridge/page-visibility";
import { FloatingCard } from "./FloatingCard";
import { loadFloatingSettings } from "./floating-settings";
import { WAITING_FEED, startOverlaySession } from "./overlay-session";
import "./floating.css";

// A primary press anywhere but on the action buttons moves the window.
function dragWindow(event: PointerEvent<HTMLElement>): void {
  if (event.button !== 0) return;
  if ((event.target as Element).closest("[data-floating-actions]")) return;
  event.preventDefault();
  startDragging().catch(() => undefined);
}

// The overlay window's page: one heart-rate card drawn in the stored style.
export function FloatingWindow() {
  const [feed, setFeed] = useState(WAITING_FEED);
  const [style, setStyle] = useState(loadFloatingSettings);

  useEffect(() => {
    // A new value is drawn as the event arrives, not at React's next scheduled turn; while the
    // overlay is hidden only the latest is kept, and drawn when it is shown.
    let latest = WAITING_FEED;
    const gate = gateWhileHidden(() => flushSync(() => setFeed(latest)));
    const end = startOverlaySession({
      setFeed: (next) => {
        latest = next;
        gate.notify();
      },
      setStyle,
    });
    return () => {
      end();
      gate.release();
    };
  }, []);

  return (
    <div className="floating-area" onPointerDown={dragWindow}>
      <FloatingCard style={style} bpm={feed.sample?.bpm} live={feed.live} stale={feed.stale} worn={feed.worn} />
    </div>
  );
}
