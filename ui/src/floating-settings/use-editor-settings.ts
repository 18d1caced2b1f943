import { useCallback, useState } from "react";
import { emit, EVENTS } from "../bridge";
import { loadFloatingSettings, saveFloatingSettings, type FloatingSettings } from "../floating/floating-settings";


// The editor's record: loaded once, then every change is saved, shown and sent to all windows.
export function useEditorSettings(): [FloatingSettings, (candidate: FloatingSettings) => void] {
  const [settings, setSettings] = useState(loadFloatingSettings);
  const apply = useCallback((candidate: FloatingSettings) => {
    const saved = saveFloatingSettings(candidate);
    setSettings(saved);
    emit(EVENTS.floatingSettings, saved).catch(() => undefined);
  }, []);
  return [settings, apply];
}
