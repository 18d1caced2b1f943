import type { ReactNode } from "react";

interface OptionButtonProps {
  active: boolean;
  onClick: () => void;
  title?: string;
  label?: string;
  className?: string;
  children: ReactNode;
}

// A pressable choice that shows whether it is the current one.
export function OptionButton({ active, onClick, title, label, className, children }: OptionButtonProps) {
  return (
    <button
      type="button"
      className={`fs-option${active ? " is-active" : ""}${className ? ` ${className}` : ""}`}
      aria-pressed={active}
      title={title}
      aria-label={label}
      onClick={onClick}
    >
      {children}
    </button>
  );
}
