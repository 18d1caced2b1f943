import { Activity, Circle, HeartPulse, Zap, type LucideIcon } from "lucide-react";
import type { FloatingIconStyle } from "./floating-settings";

const GLYPHS: Record<Exclude<FloatingIconStyle, "none">, LucideIcon> = {
  heart: HeartPulse,
  activity: Activity,
  bolt: Zap,
  dot: Circle,
};

interface FloatingIconProps {
  iconStyle: FloatingIconStyle;
  className?: string;
  size?: number | string;
}

// The glyph of an icon choice; "none" (or an unknown value) draws nothing.
export function FloatingIcon({ iconStyle, className, size = "100%" }: FloatingIconProps) {
  const Glyph = GLYPHS[iconStyle as keyof typeof GLYPHS];
  if (!Glyph) return null;
  return (
    <Glyph
      className={className}
      size={size}
      strokeWidth={2.25}
      fill={iconStyle === "dot" ? "currentColor" : "none"}
      aria-hidden="true"
    />
  );
}
