import { memo, useLayoutEffect, useRef } from "react";
import type { BleDevice, ConnectionStatePayload } from "../bridge";
import { DeviceRow } from "./DeviceRow";
import { failureNotice, nothingFoundHint } from "./format";
import { animate, easeOutCubic, useEntrance, useReducedMotion } from "./motion";
import { ScanControls } from "./ScanControls";

interface DevicePaneProps {
  connection: ConnectionStatePayload;
  devices: BleDevice[];
  isScanning: boolean;
  selectedId: string | null;
  // The search for the start sensor or "持续重连", while it runs.
  startSearch: string | null;
  isKeepTrying: boolean;
  onConnect: (device: BleDevice) => void;
  onSelectDevice: (id: string | null) => void;
  onStartScan: () => void;
  onStopScan: () => void;
}

function countText(isScanning: boolean, isKeepTrying: boolean, count: number): string {
  if (isKeepTrying) return "持续重连";
  if (isScanning) return count > 0 ? `扫描中 · ${count}` : "扫描中";
  return count > 0 ? `${count} 个结果` : "";
}

// Replays the rows' entrance whenever the set of identifiers changes (not on every poll).
function useRowEntrance(listKey: string, empty: boolean) {
  const cardRef = useRef<HTMLDivElement>(null);
  const reduced = useReducedMotion();
  useLayoutEffect(() => {
    const card = cardRef.current;
    if (!card || reduced) return;
    if (empty) {
      const controls = card.querySelector(".scan-controls");
      if (controls) animate(controls, { transform: ["scale(0.985)", "none"] }, { duration: 0.28, ease: easeOutCubic });
      return;
    }
    const rows = card.querySelectorAll(".device-row");
    animate(
      rows,
      { opacity: [0, 1], transform: ["translateY(-6px)", "none"] },
      { duration: 0.24, delay: (index: number) => index * 0.035, ease: easeOutCubic },
    );
    // Only a change of identifiers replays it; a new reduced-motion choice waits for the next one.
  }, [listKey, empty]);
  return cardRef;
}

export const DevicePane = memo(function DevicePane({
  connection,
  devices,
  isScanning,
  selectedId,
  startSearch,
  isKeepTrying,
  onConnect,
  onSelectDevice,
  onStartScan,
  onStopScan,
}: DevicePaneProps) {
  const head = useEntrance<HTMLDivElement>({ y: 8, duration: 0.32 });
  const empty = devices.length === 0;
  const cardRef = useRowEntrance(devices.map((d) => d.id).join("\n"), empty);
  const cardEntrance = useEntrance<HTMLDivElement>({ y: 8, duration: 0.32, delay: 0.06 });
  const connecting = connection.state === "Connecting";
  const progress = connection.message ? connection.message : "连接中";

  return (
    <section className="device-pane" aria-label="设备列表">
      <div ref={head} className="pane-head">
        <h2 className="pane-title">设备列表</h2>
        <span className="pane-count">{countText(isScanning, isKeepTrying, devices.length)}</span>
      </div>
      <div ref={cardEntrance} className="scan-card-frame">
        <div ref={cardRef} className={empty ? "scan-card empty" : "scan-card"} aria-live="polite">
          {!empty && (
            <div className="device-list" role="list">
              {devices.map((device) => (
                <DeviceRow
                  key={device.id}
                  device={device}
                  selected={device.id === selectedId}
                  connectDisabled={connecting}
                  progress={connecting && connection.device_id === device.id ? progress : null}
                  onSelect={onSelectDevice}
                  onConnect={onConnect}
                />
              ))}
            </div>
          )}
          <ScanControls
            isScanning={isScanning}
            isResting={isKeepTrying}
            status={startSearch ?? "正在搜索中"}
            failure={failureNotice(connection)}
            hint={nothingFoundHint(connection, devices)}
            onStartScan={onStartScan}
            onStopScan={onStopScan}
          />
        </div>
      </div>
    </section>
  );
});
