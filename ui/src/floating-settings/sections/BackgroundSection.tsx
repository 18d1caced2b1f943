import { FLOATING_LIMITS } from "../../floating/floating-settings";
import { EditorCell, EditorSection } from "../controls/EditorSection";
import { RangeRow } from "../controls/RangeRow";
import { ColourSwatch, CustomSwatch, TransparentSwatch } from "../controls/Swatches";
import {
  BACKGROUND_SWATCHES,
  isBackgroundSwatchActive,
  isCustomBackgroundColour,
  isTransparentBackground,
  withBackgroundColour,
  withTransparentBackground,
} from "../editor-choices";
import type { SectionProps } from "./section-props";

export function BackgroundSection({ settings, apply }: SectionProps) {
  const pick = (colour: string) => apply(withBackgroundColour(settings, colour));
  const { backgroundWidth: width, backgroundHeight: height, radius } = FLOATING_LIMITS;
  return (
    <EditorSection label="背景" className="fs-grid fs-grid--2">
      <RangeRow
        name="宽度"
        label="背景宽度"
        value={settings.backgroundWidth}
        min={width[0]}
        max={width[1]}
        onChange={(backgroundWidth) => apply({ ...settings, backgroundWidth })}
      />
      <RangeRow
        name="高度"
        label="背景高度"
        value={settings.backgroundHeight}
        min={height[0]}
        max={height[1]}
        onChange={(backgroundHeight) => apply({ ...settings, backgroundHeight })}
      />
      <EditorCell name="背景色">
        <div className="fs-swatches">
          <TransparentSwatch
            active={isTransparentBackground(settings)}
            onPick={() => apply(withTransparentBackground(settings))}
          />
          {BACKGROUND_SWATCHES.map((colour) => (
            <ColourSwatch
              key={colour}
              colour={colour}
              label={`背景色 ${colour}`}
              active={isBackgroundSwatchActive(settings, colour)}
              onPick={pick}
            />
          ))}
          <CustomSwatch
            colour={settings.backgroundStart}
            label="自定义背景色"
            active={isCustomBackgroundColour(settings)}
            onPick={pick}
          />
        </div>
      </EditorCell>
      <RangeRow
        name="圆角"
        label="圆角"
        value={settings.radius}
        min={radius[0]}
        max={radius[1]}
        onChange={(value) => apply({ ...settings, radius: value })}
      />
    </EditorSection>
  );
}
