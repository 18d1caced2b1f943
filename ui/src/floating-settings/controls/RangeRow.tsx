import type { CSSProperties } from "react";
import { sliderFill } from "../editor-choices";
import { EditorCell } from "./EditorSection";

interface RangeRowProps {
  name: string;
  label: string;
  value: number;
  min: number;
  max: number;
  onChange: (value: number) => void;
}

// A named slider in whole steps; it reports every step while it is dragged.
export function RangeRow({ name, label, value, min, max, onChange }: RangeRowProps) {
  const fill = { "--fs-fill": `${sliderFill(value, min, max)}%` } as CSSProperties;
  return (
    <EditorCell name={name} value={Math.round(value)}>
      <input
        className="fs-range"
        type="range"
        min={min}
        max={max}
        step={1}
        value={value}
        aria-label={label}
        style={fill}
        onChange={(event) => onChange(Number(event.currentTarget.value))}
      />
    </EditorCell>
  );
}
