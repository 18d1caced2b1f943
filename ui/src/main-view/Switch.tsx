import { memo } from "react";

interface SwitchProps {
  checked: boolean;
  label: string;
  onChange: (next: boolean) => void;
}

// A 42 × 26 track with a sliding knob; exposes its state as a switch.
export const Switch = memo(function Switch({ checked, label, onChange }: SwitchProps) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      className={checked ? "switch on" : "switch"}
      onClick={() => onChange(!checked)}
    >
      <span className="switch-knob" aria-hidden="true" />
    </button>
  );
});
