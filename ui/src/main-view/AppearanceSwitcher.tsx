import { Monitor, Moon, Sun, type LucideIcon } from "lucide-react";
import type { AppearanceMode, ColorScheme } from "./appearance";

interface AppearanceSwitcherProps {
  mode: AppearanceMode;
  inForce: ColorScheme;
  onChange: (mode: AppearanceMode) => void;
}

const OPTIONS: Array<{ mode: AppearanceMode; label: string; Icon: LucideIcon }> = [
  { mode: "system", label: "跟随", Icon: Monitor },
  { mode: "light", label: "亮色", Icon: Sun },
  { mode: "dark", label: "深色", Icon: Moon },
];

export function AppearanceSwitcher({ mode, inForce, onChange }: AppearanceSwitcherProps) {
  return (
    <div className="appearance-switcher" role="group" aria-label="外观模式">
      {OPTIONS.map(({ mode: option, label, Icon }) => {
        const active = option === mode;
        const tip = option === "system" ? `跟随系统：${inForce === "dark" ? "深色" : "亮色"}` : label;
        return (
          <button
            key={option}
            type="button"
            className={active ? "appearance-option active" : "appearance-option"}
            aria-pressed={active}
            title={tip}
            onClick={() => onChange(option)}
          >
            <Icon size={12} strokeWidth={2.2} aria-hidden="true" />
            <span>{label}</span>
          </button>
        );
      })}
    </div>
  );
}
