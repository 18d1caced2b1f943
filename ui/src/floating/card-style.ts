import type { CSSProperties } from "react";
import type { FloatingSettings } from "./floating-settings";

// "#ff2d3f" at 100 percent gives "rgba(255, 45, 63, 1)".
export function colourWithOpacity(colour: string, opacityPercent: number): string {
  const channel = (start: number) => parseInt(colour.slice(start, start + 2), 16);
  const alpha = Math.min(1, Math.max(0, opacityPercent / 100));
  return `rgba(${channel(1)}, ${channel(3)}, ${channel(5)}, ${alpha})`;
}

export function cardBackground(style: FloatingSettings): string {
  if (style.backgroundMode === "transparent") return "none";
  const start = colourWithOpacity(style.backgroundStart, style.backgroundOpacity);
  if (style.backgroundMode === "solid") return start;
  const end = colourWithOpacity(style.backgroundEnd, style.backgroundOpacity);
  return `linear-gradient(135deg, ${start}, ${end})`;
}

// The custom properties that floating.css reads to draw the card.
export function cardStyleValues(style: FloatingSettings): CSSProperties {
  return {
    "--floating-number-size": `${style.fontSize}px`,
    "--floating-number-weight": style.fontWeight,
    "--floating-number-color": style.bpmColor,
    "--floating-unit-size": `${style.unitSize}px`,
    "--floating-unit-color": style.unitColor,
    "--floating-icon-size": `${style.iconSize}px`,
    "--floating-icon-color": style.iconColor,
    "--floating-card-radius": `${style.radius}px`,
    "--floating-card-width": `${style.backgroundWidth}px`,
    "--floating-card-height": `${style.backgroundHeight}px`,
    "--floating-card-background": cardBackground(style),
    "--floating-text-color": style.textColor,
  } as CSSProperties;
}
