import { shell } from "./shell";

export type ViewName = "main" | "floating" | "floating-settings";

export interface RouteInputs {
  href: string;
  floatingFlag: boolean;
  windowLabel: string;
  webviewLabel: string;
}

export interface RouteDecision {
  href: string;
  floatingFlag: boolean;
  view: string | null;
  windowLabel: string;
  webviewLabel: string;
  isFloatingView: boolean;
  chosen: ViewName;
}

// Picks the one view a page shows, from its address and the window it runs in.
export function decideRoute({ href, floatingFlag, windowLabel, webviewLabel }: RouteInputs): RouteDecision {
  const url = new URL(href, "http://localhost/");
  const view = url.searchParams.get("view");
  const isFloatingView =
    floatingFlag ||
    view === "floating" ||
    windowLabel === "floating" ||
    webviewLabel === "floating" ||
    url.hash === "#floating";
  const chosen: ViewName =
    view === "floating-settings" ? "floating-settings" : isFloatingView ? "floating" : "main";
  return { href, floatingFlag, view, windowLabel, webviewLabel, isFloatingView, chosen };
}

export function currentRouteInputs(): RouteInputs {
  const bridge = shell();
  return {
    href: window.location.href,
    floatingFlag: window.__HEART_RATE_FLOATING_WINDOW__ === true,
    windowLabel: bridge?.windowLabel ?? "",
    webviewLabel: bridge?.webviewLabel ?? "",
  };
}
