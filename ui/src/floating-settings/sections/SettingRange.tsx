import { FLOATING_LIMITS } from "../../floating/floating-settings";
import { RangeRow } from "../controls/RangeRow";
import type { SectionProps } from "./section-props";

interface SettingRangeProps extends SectionProps {
  field: keyof typeof FLOATING_LIMITS;
  name: string;
  label: string;
}

// A slider for one of the overlay's bounded numbers, within the limits the record is checked against.
export function SettingRange({ field, name, label, settings, apply }: SettingRangeProps) {
  const [min, max] = FLOATING_LIMITS[field];
  return (
    <RangeRow
      name={name}
      label={label}
      value={settings[field]}
      min={min}
      max={max}
      onChange={(value) => apply({ ...settings, [field]: value })}
    />
  );
}
