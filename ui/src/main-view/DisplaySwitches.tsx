import { memo } from "react";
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
  return (
    <section className="display-switches" aria-label="显示选项">
      <div className="switch-cell">
        <span className="switch-text">
          <span className="switch-title">菜单栏显示</span>
          <span className="switch-state">{isTrayVisible ? "正在显示" : "已隐藏"}</span>
        </span>
        <Switch checked={isTrayVisible} label="显示菜单栏心率" onChange={onTrayVisibleChange} />
      </div>
      <div className="switch-cell">
        <span className="switch-text">
          <span className="switch-title">悬浮窗</span>
          <span className="switch-state">{isFloatingVisible ? "置顶显示" : "已关闭"}</span>
        </span>
        <Switch checked={isFloatingVisible} label="显示心率悬浮窗" onChange={onFloatingVisibleChange} />
      </div>
    </section>
  );
});
