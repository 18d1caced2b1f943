import type { ReactNode } from "react";
import { useEntrance, type EntranceOptions } from "./motion";

interface RevealProps extends EntranceOptions {
  className?: string;
  children: ReactNode;
}

// A block that fades in from a small offset when it first appears.
export function Reveal({ className, children, ...entrance }: RevealProps) {
  const ref = useEntrance<HTMLDivElement>(entrance);
  return (
    <div ref={ref} className={className}>
      {children}
    </div>
  );
}
