import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { debugLog } from "../bridge/debug-log";
import { stillWhileHidden } from "../bridge/page-visibility";
import { shell } from "../bridge/shell";
import "../styles/app.css";
import "../styles/hidden-page.css";
import { App } from "./App";

debugLog("main loaded", {
  href: window.location.href,
  floatingFlag: window.__HEART_RATE_FLOATING_WINDOW__ === true,
  currentWindow: shell()?.windowLabel,
  currentWebview: shell()?.webviewLabel,
});

stillWhileHidden();

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
