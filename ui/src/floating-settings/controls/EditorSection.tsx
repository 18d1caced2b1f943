import type { ReactNode } from "react";

interface EditorSectionProps {
  label: string;
  className?: string;
  children: ReactNode;
}

// A labelled group of controls.
export function EditorSection({ label, className, children }: EditorSectionProps) {
  return (
    <section className="fs-section" aria-label={label}>
      <h2 className="fs-section-label">{label}</h2>
      <div className={className ?? "fs-section-body"}>{children}</div>
    </section>
  );
}

interface EditorCellProps {
  name: string;
  value?: ReactNode;
  children: ReactNode;
}

// A small card with its name at the left, an optional value at the right and a control below.
export function EditorCell({ name, value, children }: EditorCellProps) {
  return (
    <div className="fs-cell">
      <div className="fs-cell-head">
        <span className="fs-cell-name">{name}</span>
        {value !== undefined && <span className="fs-cell-value">{value}</span>}
      </div>
      {children}
    </div>
  );
}
