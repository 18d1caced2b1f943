import type { FloatingSettings } from "../../floating/floating-settings";

// Every section reads the current record and hands a changed copy to the apply step.
export interface SectionProps {
  settings: FloatingSettings;
  apply: (candidate: FloatingSettings) => void;
}
