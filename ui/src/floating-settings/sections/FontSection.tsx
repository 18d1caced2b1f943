import { EditorCell, EditorSection } from "../controls/EditorSection";
import { SwatchPicker } from "../controls/Swatches";
import { TEXT_SWATCHES, isCustomTextColour, isTextSwatchActive, withTextColour } from "../editor-choices";
import type { SectionProps } from "./section-props";
import { SettingRange } from "./SettingRange";

export function FontSection({ settings, apply }: SectionProps) {
  return (
    <EditorSection label="字号" className="fs-grid fs-grid--2">
      <SettingRange field="fontSize" name="大小" label="字号大小" settings={settings} apply={apply} />
      <EditorCell name="颜色">
        <SwatchPicker
          swatches={TEXT_SWATCHES}
          name="字体颜色"
          isActive={(colour) => isTextSwatchActive(settings, colour)}
          custom={{ colour: settings.textColor, label: "自定义字体颜色", active: isCustomTextColour(settings) }}
          onPick={(colour) => apply(withTextColour(settings, colour))}
        />
      </EditorCell>
    </EditorSection>
  );
}
