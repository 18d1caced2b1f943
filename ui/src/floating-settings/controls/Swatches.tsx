import type { CSSProperties, ReactNode } from "react";

// A swatch of one colour, or the custom one that picks any.
interface SwatchProps {
  colour: string;
  label: string;
  active: boolean;
  onPick: (colour: string) => void;
}

export function ColourSwatch({ colour, label, active, onPick }: SwatchProps) {
  return (
    <button
      type="button"
      className={`fs-swatch${active ? " is-active" : ""}`}
      style={{ "--fs-swatch": colour } as CSSProperties}
      title={colour}
      aria-label={label}
      aria-pressed={active}
      onClick={() => onPick(colour)}
    />
  );
}

interface TransparentSwatchProps {
  active: boolean;
  onPick: () => void;
}

export function TransparentSwatch({ active, onPick }: TransparentSwatchProps) {
  return (
    <button
      type="button"
      className={`fs-swatch fs-swatch--transparent${active ? " is-active" : ""}`}
      title="透明"
      aria-label="背景透明"
      aria-pressed={active}
      onClick={onPick}
    />
  );
}

// A rainbow swatch with the system colour picker laid invisibly over it.
export function CustomSwatch({ colour, label, active, onPick }: SwatchProps) {
  return (
    <label className={`fs-swatch fs-swatch--custom${active ? " is-active" : ""}`} title={label} data-active={active}>
      <input
        type="color"
        className="fs-swatch-picker"
        aria-label={label}
        value={colour.toLowerCase()}
        onChange={(event) => onPick(event.currentTarget.value)}
      />
    </label>
  );
}

interface SwatchPickerProps {
  swatches: readonly string[];
  // Each swatch is read out as this with its colour after it.
  name: string;
  isActive: (colour: string) => boolean;
  custom: Omit<SwatchProps, "onPick">;
  onPick: (colour: string) => void;
  // A swatch that comes before the colours (the background's "transparent").
  first?: ReactNode;
}

// A row of colour swatches with the custom colour last.
export function SwatchPicker({ swatches, name, isActive, custom, onPick, first }: SwatchPickerProps) {
  return (
    <div className="fs-swatches">
      {first}
      {swatches.map((colour) => (
        <ColourSwatch
          key={colour}
          colour={colour}
          label={`${name} ${colour}`}
          active={isActive(colour)}
          onPick={onPick}
        />
      ))}
      <CustomSwatch colour={custom.colour} label={custom.label} active={custom.active} onPick={onPick} />
    </div>
  );
}
