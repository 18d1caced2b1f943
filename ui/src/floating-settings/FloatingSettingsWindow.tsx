import { useEffect, type PointerEvent } from "react";
import { X } from "lucide-react";
import { invokeCommand, startDragging } from "../bridge";
import { FloatingSettingsEditor } from "./FloatingSettingsEditor";
import "./floating-settings.css";

const EDITOR_ATTRIBUTE = "data-floating-settings-window";

function hideEditor(): void {
  invokeCommand("set_floating_settings_window_visible", { visible: false }).catch(() => undefined);
}

// A primary press on the title bar, but not on its close button, moves the window.
function dragWindow(event: PointerEvent<HTMLElement>): void {
  if (event.button !== 0) return;
  if ((event.target as Element).closest(".fs-close")) return;
  event.preventDefault();
  startDragging().catch(() => undefined);
}

// The window is transparent, so the page must be too for the panel's rounded corners to show.
function useTransparentDocument(): void {
  useEffect(() => {
    const elements = [document.documentElement, document.body];
    for (const element of elements) element.setAttribute(EDITOR_ATTRIBUTE, "true");
    return () => {
      for (const element of elements) element.removeAttribute(EDITOR_ATTRIBUTE);
    };
  }, []);
}

// The style editor's window: a rounded panel with a drag bar, a close button and the controls.
export function FloatingSettingsWindow() {
  useTransparentDocument();
  return (
    <div className="fs-window">
      <header className="fs-titlebar" onPointerDown={dragWindow}>
        <h1 className="fs-title">悬浮窗设置</h1>
        <button type="button" className="fs-close" title="关闭" aria-label="关闭" onClick={hideEditor}>
          <X size={15} strokeWidth={2.2} aria-hidden="true" />
        </button>
      </header>
      <FloatingSettingsEditor onDone={hideEditor} />
    </div>
  );
}
