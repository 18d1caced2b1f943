import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { useMonitorState } from "../bridge/use-monitor-state";
import { UpdateDialog } from "../update/UpdateDialog";
import { useUpdateCheck } from "../update/use-update-check";
import { DevicePane } from "./DevicePane";
import { APP_VERSION } from "./format";
import { MonitorPanel } from "./MonitorPanel";
import { useEntrance } from "./motion";
import { SettingsPanel } from "./SettingsPanel";
import { Toolbar } from "./Toolbar";
import { newRangeMemory } from "./TrendChart";
import "../styles/main-view.css";

// "waiting": the core's session has not been heard from yet, so neither panel would be true.
type WorkingPanel = "settings-only" | "monitor-only" | "connection-only" | "waiting";

// When a panel replaces another and took the keyboard focus with it, the focus moves to the new
// panel's main control; back from the settings, to the button that opened them.
function useFocusOnPanelChange(panel: WorkingPanel) {
  const root = useRef<HTMLDivElement>(null);
  const previous = useRef(panel);
  useEffect(() => {
    const before = previous.current;
    previous.current = panel;
    if (before === panel || before === "waiting" || !root.current) return;
    const active = document.activeElement;
    if (active && active !== document.body) return;
    const target =
      before === "settings-only"
        ? root.current.querySelector<HTMLElement>(".toolbar [data-panel-focus]")
        : root.current.querySelector<HTMLElement>(".working-area [data-panel-focus]");
    target?.focus();
  }, [panel]);
  return root;
}

// Keyed by the panel it holds, so it fades in again whenever the panel changes.
function WorkingArea({ panel, children }: { panel: WorkingPanel; children: ReactNode }) {
  const ref = useEntrance<HTMLElement>({ y: 10, scale: 0.992, duration: 0.36 });
  return (
    <main ref={ref} className={`working-area ${panel}`}>
      {children}
    </main>
  );
}

export function MainView() {
  const state = useMonitorState();
  const { update } = useUpdateCheck();
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [updateOpen, setUpdateOpen] = useState(false);
  const toolbarShown = useRef(false);
  const chartRange = useRef(newRangeMemory());

  useEffect(() => {
    if (update) setUpdateOpen(true);
  }, [update]);
  useEffect(() => {
    if (!settingsOpen) toolbarShown.current = true;
  }, [settingsOpen]);

  const openSettings = useCallback(() => setSettingsOpen(true), []);
  const closeSettings = useCallback(() => setSettingsOpen(false), []);
  const openUpdate = useCallback(() => setUpdateOpen(true), []);
  const closeUpdate = useCallback(() => setUpdateOpen(false), []);

  const { actions } = state;
  const panel: WorkingPanel = settingsOpen
    ? "settings-only"
    : !state.ready
      ? "waiting"
      : state.isLive
        ? "monitor-only"
        : "connection-only";
  const root = useFocusOnPanelChange(panel);

  return (
    <div ref={root} className="main-view">
      {!settingsOpen && (
        <Toolbar
          update={update}
          onOpenSettings={openSettings}
          onOpenUpdate={openUpdate}
          animateEntrance={!toolbarShown.current}
        />
      )}
      <WorkingArea key={panel} panel={panel}>
        {panel === "settings-only" && (
          <SettingsPanel
            isFloatingVisible={state.isFloatingVisible}
            isTrayVisible={state.isTrayVisible}
            onBack={closeSettings}
            onFloatingVisibleChange={actions.setFloatingVisible}
            onTrayVisibleChange={actions.setTrayVisible}
          />
        )}
        {panel === "monitor-only" && (
          <MonitorPanel
            battery={state.battery}
            connection={state.connection}
            currentSample={state.currentSample}
            deviceInfo={state.deviceInfo}
            isFloatingVisible={state.isFloatingVisible}
            isLive={state.isLive}
            isStale={state.isStale}
            isWorn={state.isWorn}
            isTrayVisible={state.isTrayVisible}
            samples={state.samples}
            beats={state.beats}
            hrv={state.hrv}
            contact={state.contact}
            energySessionKj={state.energySessionKj}
            selectedDevice={state.selectedDevice}
            chartRange={chartRange}
            onDisconnect={actions.disconnectDevice}
            onFloatingVisibleChange={actions.setFloatingVisible}
            onTrayVisibleChange={actions.setTrayVisible}
          />
        )}
        {panel === "connection-only" && (
          <DevicePane
            connection={state.connection}
            devices={state.devices}
            isScanning={state.isScanning}
            selectedId={state.selectedId}
            startSearch={state.startSearch}
            isKeepTrying={state.isKeepTrying}
            onConnect={actions.connectDevice}
            onSelectDevice={actions.setSelectedId}
            onStartScan={actions.startScan}
            onStopScan={actions.stopScan}
          />
        )}
      </WorkingArea>
      <footer className="app-footer">v{APP_VERSION}</footer>
      {update && updateOpen && <UpdateDialog update={update} onClose={closeUpdate} />}
    </div>
  );
}
