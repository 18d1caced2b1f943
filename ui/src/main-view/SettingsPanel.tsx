import { ArrowLeft } from "lucide-react";
import { memo } from "react";
import { invokeCommand } from "../bridge";
import { floatingStateText, trayStateText, useDesktopState } from "../bridge/desktop-state";
import { KEEP_TRYING_DESCRIPTION, startConnectionText, useStartConnection } from "../bridge/start-connection";
import { OutputsSection } from "../outputs/OutputsSection";
import { Switch } from "./Switch";

interface SettingsPanelProps {
  isFloatingVisible: boolean;
  isTrayVisible: boolean;
  onBack: () => void;
  onFloatingVisibleChange: (visible: boolean) => void;
  onTrayVisibleChange: (visible: boolean) => void;
}

function setStyleEditorVisible(visible: boolean): void {
  invokeCommand("set_floating_settings_window_visible", { visible }).catch(() => undefined);
}

export const SettingsPanel = memo(function SettingsPanel({
  isFloatingVisible,
  isTrayVisible,
  onBack,
  onFloatingVisibleChange,
  onTrayVisibleChange,
}: SettingsPanelProps) {
  const { desktop, autostartError, setAutostart } = useDesktopState();
  const { startConnection, errors: startConnectionErrors, setSwitch } = useStartConnection();
  const toggleFloating = () => {
    // Hiding the overlay takes its style editor with it.
    if (isFloatingVisible) setStyleEditorVisible(false);
    onFloatingVisibleChange(!isFloatingVisible);
  };
  return (
    <section className="settings-panel" aria-labelledby="settings-heading">
      <header className="settings-head">
        <button
          type="button"
          className="icon-button"
          aria-label="返回主界面"
          title="返回"
          data-panel-focus
          onClick={onBack}
        >
          <ArrowLeft size={16} aria-hidden="true" />
        </button>
        <h2 id="settings-heading" className="settings-title">
          设置
        </h2>
      </header>
      <div className="settings-group">
        <div className="settings-row">
          <span className="settings-text">
            <span className="settings-row-title">菜单栏心率</span>
            <span className="settings-row-state">{trayStateText(isTrayVisible, desktop)}</span>
          </span>
          <Switch checked={isTrayVisible} label="显示菜单栏心率" onChange={() => onTrayVisibleChange(!isTrayVisible)} />
        </div>
        <div className="settings-row">
          <span className="settings-text">
            <span className="settings-row-title">悬浮框</span>
            <span className="settings-row-state">{floatingStateText(isFloatingVisible, desktop)}</span>
          </span>
          <span className="settings-row-controls">
            {isFloatingVisible && (
              <button type="button" className="pill-button small" onClick={() => setStyleEditorVisible(true)}>
                设置
              </button>
            )}
            <Switch checked={isFloatingVisible} label="显示悬浮框" onChange={toggleFloating} />
          </span>
        </div>
        <div className="settings-row">
          <span className="settings-text">
            <span className="settings-row-title">开机启动</span>
            <span className="settings-row-state" role={autostartError ? "alert" : undefined}>
              {autostartError ?? (desktop.autostart ? "登录后在后台启动" : "已关闭")}
            </span>
          </span>
          <Switch checked={desktop.autostart} label="开机启动" onChange={setAutostart} />
        </div>
        <div className="settings-row">
          <span className="settings-text">
            <span className="settings-row-title">启动时自动连接</span>
            <span className="settings-row-state" role={startConnectionErrors.autoConnect ? "alert" : undefined}>
              {startConnectionErrors.autoConnect ?? startConnectionText(startConnection)}
            </span>
          </span>
          <Switch
            checked={startConnection.autoConnect}
            label="启动时自动连接"
            onChange={(enabled) => setSwitch("autoConnect", enabled)}
          />
        </div>
        <div className="settings-row">
          <span className="settings-text">
            <span className="settings-row-title">持续重连</span>
            <span
              id="keep-trying-description"
              className="settings-row-state"
              role={startConnectionErrors.keepTrying ? "alert" : undefined}
            >
              {startConnectionErrors.keepTrying ?? KEEP_TRYING_DESCRIPTION}
            </span>
          </span>
          <Switch
            checked={startConnection.keepTrying}
            label="持续重连"
            describedBy="keep-trying-description"
            onChange={(enabled) => setSwitch("keepTrying", enabled)}
          />
        </div>
      </div>
      <OutputsSection />
    </section>
  );
});
