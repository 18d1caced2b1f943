import type { LucideIcon } from "lucide-react";

interface PanelIconButtonProps {
  label: string;
  title: string;
  icon: LucideIcon;
  onClick: () => void;
}

// The icon button that switches between the main view and the settings panel; the panel that
// opens puts the keyboard focus on its own (data-panel-focus).
export function PanelIconButton({ label, title, icon: Icon, onClick }: PanelIconButtonProps) {
  return (
    <button type="button" className="icon-button" aria-label={label} title={title} data-panel-focus onClick={onClick}>
      <Icon size={16} aria-hidden="true" />
    </button>
  );
}
