import { EditorCell, EditorSection } from "../controls/EditorSection";
import { SwatchPicker, TransparentSwatch } from "../controls/Swatches";
import {
  BACKGROUND_SWATCHES,
  isBackgroundSwatchActive,
  isCustomBackgroundColour,
  isTransparentBackground,
  withBackgroundColour,
  withTransparentBackground,
} from "../editor-choices";
import type { SectionProps } from "./section-props";
import { SettingRange } from "./SettingRange";

export function BackgroundSection({ settings, apply }: SectionProps) {
  return (
    <EditorSection label="背景" className="fs-grid fs-grid--2">
      <SettingRange field="backgroundWidth" name="宽度" label="背景宽度" settings={settings} apply={apply} />
      <SettingRange field="backgroundHeight" name="高度" label="背景高度" settings={settings} apply={apply} />
      <EditorCell name="背景色">
        <SwatchPicker
          swatches={BACKGROUND_SWATCHES}
          name="背景色"
          isActive={(colour) => isBackgroundSwatchActive(settings, colour)}
          custom={{ colour: settings.backgroundStart, label: "自定义背景色", active: isCustomBackgroundColour(settings) }}
          onPick={(colour) => apply(withBackgroundColour(settings, colour))}
          first={
            <TransparentSwatch
              active={isTransparentBackground(settings)}
              onPick={() => apply(withTransparentBackground(settings))}
            />
          }
        />
      </EditorCell>
      <SettingRange field="radius" name="圆角" label="圆角" settings={settings} apply={apply} />
    </EditorSection>
  );
}
