import { memo } from "react";
import { floatingStateText, trayStateText, useDesktopState } from "../bridge/desktop-state";
import { Switch } from "./Switch";

interface DisplaySwitchesProps {
  isTrayVisible: boolean;
  isFloatingVisible: boolean;
  onTrayVisibleChange: (visible: boolean) => void;
  onFloatingVisibleChange: (visible: boolean) => void;
}

export const DisplaySwitches = memo(function DisplaySwitches({
  isTrayVisible,
  isFloatingVisible,
  onTrayVisibleChange,
  onFloatingVisibleChange,
}: DisplaySwitchesProps) {
  const { desktop } = useDesktopState();
  return (
    <section className="display-switches" aria-label="显示选项">
      <div className="switch-cell">
        <span className="switch-text">
          <span className="switch-title">菜单栏显示</span>
          <span className="switch-state">{trayStateText(isTrayVisible, desktop)}</span>
        </span>
        <Switch checked={isTrayVisible} label="显示菜单栏心率" onChange={onTrayVisibleChange} />
      </div>
      <div className="switch-cell">
        <span className="switch-text">
          <span className="switch-title">悬浮窗</span>
          <span className="switch-state">{floatingStateText(isFloatingVisible, desktop)}</span>
        </span>
        <Switch checked={isFloatingVisible} label="显示心率悬浮窗" onChange={onFloatingVisibleChange} />
      </div>
    </section>
  );
});
