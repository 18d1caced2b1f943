import { debugLog } from "../bridge/debug-log";
import { shell } from "../bridge/shell";
import "../styles/app.css";

debugLog("main loaded", {
  href: window.location.href,
  floatingFlag: window.__HEART_RATE_FLOATING_WINDOW__ === true,
  currentWindow: shell()?.windowLabel,
  currentWebview: shell()?.webviewLabel,
});

const root = document.getElementById("root");
if (root) root.textContent = "Quellmora桌面版";
