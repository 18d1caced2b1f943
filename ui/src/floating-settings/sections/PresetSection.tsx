import { EditorSection } from "../controls/EditorSection";
import { OptionButton } from "../controls/OptionButton";
import { FLOATING_PRESETS } from "../editor-choices";
import type { SectionProps } from "./section-props";

export function PresetSection({ settings, apply }: SectionProps) {
  return (
    <EditorSection label="预设模板" className="fs-grid fs-grid--2">
      {FLOATING_PRESETS.map((preset) => (
        <OptionButton
          key={preset.key}
          className="fs-preset"
          active={settings.template === preset.key}
          onClick={() => apply({ ...preset.settings })}
        >
          <span className="fs-preset-label">{preset.label}</span>
          <span className="fs-preset-detail">{preset.detail}</span>
        </OptionButton>
      ))}
    </EditorSection>
  );
}
