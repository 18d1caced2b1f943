import { FloatingIcon } from "../../floating/FloatingIcon";
import { EditorCell, EditorSection } from "../controls/EditorSection";
import { OptionButton } from "../controls/OptionButton";
import { ICON_CHOICES } from "../editor-choices";
import type { SectionProps } from "./section-props";
import { SettingRange } from "./SettingRange";

export function IconSection({ settings, apply }: SectionProps) {
  return (
    <EditorSection label="图标" className="fs-grid fs-grid--2">
      <SettingRange field="iconSize" name="大小" label="图标大小" settings={settings} apply={apply} />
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
