import { Settings, X } from "lucide-react";
import { invokeCommand } from "../bridge";

function ignore(): void {}

function showStyleEditor(): void {
  invokeCommand("set_floating_settings_window_visible", { visible: true }).catch(ignore);
}

function hideOverlay(): void {
  invokeCommand("set_floating_window_visible", { visible: false }).catch(ignore);
}

// The gear and cross at the card's top right; floating.css reveals them on hover or focus.
export function FloatingActions() {
  return (
    <div className="floating-actions" data-floating-actions="">
      <button type="button" className="floating-action" title="样式设置" aria-label="样式设置" onClick={showStyleEditor}>
        <Settings size={13} strokeWidth={2.2} aria-hidden="true" />
      </button>
      <button type="button" className="floating-action" title="关闭悬浮窗" aria-label="关闭悬浮窗" onClick={hideOverlay}>
        <X size={14} strokeWidth={2.4} aria-hidden="true" />
      </button>
    </div>
  );
}
