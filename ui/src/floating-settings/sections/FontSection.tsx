import { FLOATING_LIMITS } from "../../floating/floating-settings";
import { EditorCell, EditorSection } from "../controls/EditorSection";
import { RangeRow } from "../controls/RangeRow";
import { ColourSwatch, CustomSwatch } from "../controls/Swatches";
import { TEXT_SWATCHES, isCustomTextColour, isTextSwatchActive, withTextColour } from "../editor-choices";
import type { SectionProps } from "./section-props";

export function FontSection({ settings, apply }: SectionProps) {
  const [min, max] = FLOATING_LIMITS.fontSize;
  const pick = (colour: string) => apply(withTextColour(settings, colour));
  return (
    <EditorSection label="字号" className="fs-grid fs-grid--2">
      <RangeRow
        name="大小"
        label="字号大小"
        value={settings.fontSize}
        min={min}
        max={max}
        onChange={(fontSize) => apply({ ...settings, fontSize })}
      />
      <EditorCell name="颜色">
        <div className="fs-swatches">
          {TEXT_SWATCHES.map((colour) => (
            <ColourSwatch
              key={colour}
              colour={colour}
              label={`字体颜色 ${colour}`}
              active={isTextSwatchActive(settings, colour)}
              onPick={pick}
            />
          ))}
          <CustomSwatch
            colour={settings.textColor}
            label="自定义字体颜色"
            active={isCustomTextColour(settings)}
            onPick={pick}
          />
        </div>
      </EditorCell>
    </EditorSection>
  );
}
