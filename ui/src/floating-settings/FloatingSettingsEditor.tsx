import { STANDARD_FLOATING_SETTINGS } from "../floating/floating-settings";
import { BackgroundSection } from "./sections/BackgroundSection";
import { FontSection } from "./sections/FontSection";
import { IconSection } from "./sections/IconSection";
import { ModuleSection } from "./sections/ModuleSection";
import { PresetSection } from "./sections/PresetSection";
import { useEditorSettings } from "./use-editor-settings";

interface FloatingSettingsEditorProps {
  onDone: () => void;
}

// The overlay's style controls; every change takes effect at once, so there is nothing to confirm.
export function FloatingSettingsEditor({ onDone }: FloatingSettingsEditorProps) {
  const [settings, apply] = useEditorSettings();
  const sectionProps = { settings, apply };
  return (
    <div className="fs-editor">
      <PresetSection {...sectionProps} />
      <ModuleSection {...sectionProps} />
      <IconSection {...sectionProps} />
      <FontSection {...sectionProps} />
      <BackgroundSection {...sectionProps} />
      <footer className="fs-footer">
        <button type="button" className="fs-footer-button fs-reset" onClick={() => apply({ ...STANDARD_FLOATING_SETTINGS })}>
          恢复默认
        </button>
        <button type="button" className="fs-footer-button fs-done" onClick={onDone}>
          完成
        </button>
      </footer>
    </div>
  );
}
