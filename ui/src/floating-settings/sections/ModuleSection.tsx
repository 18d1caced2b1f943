import { EditorSection } from "../controls/EditorSection";
import { OptionButton } from "../controls/OptionButton";
import { withIconModuleToggled } from "../editor-choices";
import type { SectionProps } from "./section-props";

export function ModuleSection({ settings, apply }: SectionProps) {
  return (
    <EditorSection label="显示模块" className="fs-grid fs-grid--4">
      <OptionButton active={settings.showStatus} onClick={() => apply({ ...settings, showStatus: !settings.showStatus })}>
        LIVE
      </OptionButton>
      <OptionButton
        active={settings.showHeartRate}
        onClick={() => apply({ ...settings, showHeartRate: !settings.showHeartRate })}
      >
        心率数字
      </OptionButton>
      <OptionButton active={settings.showUnit} onClick={() => apply({ ...settings, showUnit: !settings.showUnit })}>
        单位
      </OptionButton>
      <OptionButton active={settings.iconStyle !== "none"} onClick={() => apply(withIconModuleToggled(settings))}>
        图标
      </OptionButton>
    </EditorSection>
  );
}
