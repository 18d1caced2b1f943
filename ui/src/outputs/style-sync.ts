import { EVENTS, invokeCommand, listen } from "../bridge";
import { FLOATING_SETTINGS_KEY, loadFloatingSettings } from "../floating/floating-settings";


function push(): void {
  invokeCommand("set_browser_source_style", { style: loadFloatingSettings() }).catch(() => undefined);
}

// The overlay's style lives in the pages' storage; the browser source gets it from the core, so the
// main page hands it over at start and after every change the style editor makes.
export function startBrowserSourceStyleSync(): () => void {
  push();
  const release = listen(EVENTS.floatingSettings, push);
  const onStorage = (event: StorageEvent) => {
    if (event.key === FLOATING_SETTINGS_KEY) push();
  };
  window.addEventListener("storage", onStorage);
  return () => {
    release();
    window.removeEventListener("storage", onStorage);
  };
}
