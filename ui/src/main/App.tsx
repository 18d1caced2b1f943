import { useEffect, useState } from "react";
import { currentRouteInputs, debugLog, decideRoute } from "../bridge";
import { FloatingWindow } from "../floating/FloatingWindow";
import { FloatingSettingsWindow } from "../floating-settings/FloatingSettingsWindow";
import { MainView } from "../main-view/MainView";
import { startBrowserSourceStyleSync } from "../outputs/style-sync";

// Draws the one view this page is for. The choice is made once per page load; the main view
// holds its own state below, so heart-rate samples never re-run this selection.
export function App() {
  const [route] = useState(() => decideRoute(currentRouteInputs()));

  useEffect(() => {
    const { href, floatingFlag, view, windowLabel, webviewLabel, isFloatingView } = route;
    debugLog("App route decision", { href, floatingFlag, view, windowLabel, webviewLabel, isFloatingView });
  }, [route]);

  // The main page, loaded first and kept for the whole run, hands the overlay's style to the core.
  useEffect(() => (route.chosen === "main" ? startBrowserSourceStyleSync() : undefined), [route]);

  if (route.chosen === "floating-settings") return <FloatingSettingsWindow />;
  if (route.chosen === "floating") return <FloatingWindow />;
  return <MainView />;
}
