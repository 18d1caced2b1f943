import { memo } from "react";

interface SwitchProps {
  checked: boolean;
  label: string;
  // The element whose text explains the switch, for screen readers.
  describedBy?: string;
  onChange: (next: boolean) => void;
}

// A 42 × 26 track with a sliding knob; exposes its state as a switch.
export const Switch = memo(function Switch({ checked, label, describedBy, onChange }: SwitchProps) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      aria-describedby={describedBy}
      className={checked ? "switch on" : "switch"}
      onClick={() => onChange(!checked)}
    >
      <span className="switch-knob" aria-hidden="true" />
    </button>
  );
});
