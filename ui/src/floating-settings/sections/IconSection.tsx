import { FloatingIcon } from "../../floating/FloatingIcon";
import { FLOATING_LIMITS } from "../../floating/floating-settings";
import { EditorCell, EditorSection } from "../controls/EditorSection";
import { OptionButton } from "../controls/OptionButton";
import { RangeRow } from "../controls/RangeRow";
import { ICON_CHOICES } from "../editor-choices";
import type { SectionProps } from "./section-props";

export function IconSection({ settings, apply }: SectionProps) {
  const [min, max] = FLOATING_LIMITS.iconSize;
  return (
    <EditorSection label="图标" className="fs-grid fs-grid--2">
      <RangeRow
        name="大小"
        label="图标大小"
        value={settings.iconSize}
        min={min}
        max={max}
        onChange={(iconSize) => apply({ ...settings, iconSize })}
      />
      <EditorCell name="类型">
        <div className="fs-icon-choices">
          {ICON_CHOICES.map((choice) => (
            <OptionButton
              key={choice.value}
              className="fs-icon-choice"
              active={settings.iconStyle === choice.value}
              title={choice.name}
              label={choice.name}
              onClick={() => apply({ ...settings, iconStyle: choice.value })}
            >
              <FloatingIcon iconStyle={choice.value} size={15} />
            </OptionButton>
          ))}
        </div>
      </EditorCell>
    </EditorSection>
  );
}
