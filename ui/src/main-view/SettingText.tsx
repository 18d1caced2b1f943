interface SettingTextProps {
  title: string;
  state: string;
  // A failed change shows in place of the state, announced at once.
  error?: string | null;
  stateId?: string;
}

// A setting's title and its state in words, as every row of the settings panel shows them.
export function SettingText({ title, state, error, stateId }: SettingTextProps) {
  return (
    <span className="settings-text">
      <span className="settings-row-title">{title}</span>
      <span id={stateId} className="settings-row-state" role={error ? "alert" : undefined}>
        {error ?? state}
      </span>
    </span>
  );
}
