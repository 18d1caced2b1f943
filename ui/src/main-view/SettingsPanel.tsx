import { ArrowLeft } from "lucide-react";
import { memo, type ReactNode } from "react";
import { invokeCommand } from "../bridge";
import { floatingStateText, trayStateText, useDesktopState } from "../bridge/desktop-state";
import { KEEP_TRYING_DESCRIPTION, startConnectionText, useStartConnection } from "../bridge/start-connection";
import { OutputsSection } from "../outputs/OutputsSection";
import { PanelIconButton } from "./PanelIconButton";
import { SettingText } from "./SettingText";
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
        <PanelIconButton label="返回主界面" title="返回" icon={ArrowLeft} onClick={onBack} />
        <h2 id="settings-heading" className="settings-title">
          设置
        </h2>
      </header>
      <div className="settings-group">
        <SettingRow title="菜单栏心率" state={trayStateText(isTrayVisible, desktop)}>
          <Switch checked={isTrayVisible} label="显示菜单栏心率" onChange={() => onTrayVisibleChange(!isTrayVisible)} />
        </SettingRow>
        <SettingRow title="悬浮框" state={floatingStateText(isFloatingVisible, desktop)}>
          <span className="settings-row-controls">
            {isFloatingVisible && (
              <button type="button" className="pill-button small" onClick={() => setStyleEditorVisible(true)}>
                设置
              </button>
            )}
            <Switch checked={isFloatingVisible} label="显示悬浮框" onChange={toggleFloating} />
          </span>
        </SettingRow>
        <SettingRow
          title="开机启动"
          state={desktop.autostart ? "登录后在后台启动" : "已关闭"}
          error={autostartError}
        >
          <Switch checked={desktop.autostart} label="开机启动" onChange={setAutostart} />
        </SettingRow>
        <SettingRow
          title="启动时自动连接"
          state={startConnectionText(startConnection)}
          error={startConnectionErrors.autoConnect}
        >
          <Switch
            checked={startConnection.autoConnect}
            label="启动时自动连接"
            onChange={(enabled) => setSwitch("autoConnect", enabled)}
          />
        </SettingRow>
        <SettingRow
          title="持续重连"
          state={KEEP_TRYING_DESCRIPTION}
          error={startConnectionErrors.keepTrying}
          stateId="keep-trying-description"
        >
          <Switch
            checked={startConnection.keepTrying}
            label="持续重连"
            describedBy="keep-trying-description"
            onChange={(enabled) => setSwitch("keepTrying", enabled)}
          />
        </SettingRow>
      </div>
      <OutputsSection />
    </section>
  );
});

interface SettingRowProps {
  title: string;
  state: string;
  error?: string | null;
  stateId?: string;
  children: ReactNode;
}

function SettingRow({ children, ...text }: SettingRowProps) {
  return (
    <div className="settings-row">
      <SettingText {...text} />
      {children}
    </div>
  );
}
