import { useEffect, useState } from "react";
import { flushSync } from "react-dom";
import { FloatingCard } from "../floating/FloatingCard";
import { sourceStyle } from "./style-overrides";
import { WAITING, browserEnvironment, socketUrl, startSourceFeed } from "./source-feed";
import "../floating/floating.css";

// The browser source: the overlay's card alone on a transparent page, in the app's style with
// this source's address overrides, following the app's live value.
export function BrowserSource() {
  const [feed, setFeed] = useState(WAITING);
  const [appStyle, setAppStyle] = useState<unknown>({});
  const style = sourceStyle(appStyle, window.location.search);

  useEffect(
    () =>
      startSourceFeed(
        socketUrl(window.location),
        { setFeed: (next) => flushSync(() => setFeed(next)), setStyle: setAppStyle },
        browserEnvironment(),
      ),
    [],
  );

  return (
    <div className="floating-area">
      <FloatingCard style={style} bpm={feed.sample?.bpm} live={feed.live} stale={feed.stale} actions={false} />
    </div>
  );
}
