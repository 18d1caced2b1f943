import { memo } from "react";
import type {
  BatteryLevelPayload,
  BleDevice,
  ConnectionStatePayload,
  DeviceInfoPayload,
  HeartRateSample,
  HrvFigures,
  SensorContact,
} from "../bridge";
import type { Beat } from "../bridge/beat-window";
import { BeatLine } from "./BeatLine";
import { DisconnectControl } from "./DisconnectControl";
import { DisplaySwitches } from "./DisplaySwitches";
import { ageText } from "./format";
import { HeartRateReadout } from "./HeartRateReadout";
import { pauseWords } from "./live-figures";
import { MetricGrid } from "./MetricGrid";
import { Reveal } from "./Reveal";
import { TrendChart, type RangeMemory } from "./TrendChart";

interface MonitorPanelProps {
  battery: BatteryLevelPayload | null;
  connection: ConnectionStatePayload;
  currentSample: HeartRateSample | null;
  deviceInfo: DeviceInfoPayload | null;
  isFloatingVisible: boolean;
  isLive: boolean;
  isStale: boolean;
  isWorn: boolean;
  isTrayVisible: boolean;
  samples: HeartRateSample[];
  beats: readonly Beat[];
  hrv: HrvFigures | null;
  contact: SensorContact | null;
  energySessionKj: number | null;
  selectedDevice: BleDevice | null;
  // The trend's range belongs to the main view, so it survives the panel leaving and coming back.
  chartRange: RangeMemory;
  onDisconnect: () => void;
  onFloatingVisibleChange: (visible: boolean) => void;
  onTrayVisibleChange: (visible: boolean) => void;
}

// Entrance timeline: the card, then three groups overlapping its end, then the cells.
const CARD = 0.34;
const GROUP_START = CARD - 0.16;
const GROUP_GAP = 0.055;
const GROUP_END = GROUP_START + 2 * GROUP_GAP + 0.34;
const CELLS_START = GROUP_END - 0.12;

export const MonitorPanel = memo(function MonitorPanel(props: MonitorPanelProps) {
  if (!props.isLive) return null;
  const { currentSample } = props;
  const group = (index: number) => ({ y: 8, duration: 0.34, delay: GROUP_START + index * GROUP_GAP });
  return (
    <section className="monitor-panel" aria-label="实时心率" data-stale={props.isStale} data-worn={props.isWorn}>
      <Reveal className="readout-card" y={10} scale={0.992} duration={CARD}>
        <HeartRateReadout
          bpm={currentSample ? currentSample.bpm : null}
          pause={pauseWords(props.isStale, props.isWorn)}
          device={props.selectedDevice}
          message={props.connection.message}
        />
        <DisconnectControl onDisconnect={props.onDisconnect} />
      </Reveal>
      <Reveal {...group(0)}>
        <DisplaySwitches
          isTrayVisible={props.isTrayVisible}
          isFloatingVisible={props.isFloatingVisible}
          onTrayVisibleChange={props.onTrayVisibleChange}
          onFloatingVisibleChange={props.onFloatingVisibleChange}
        />
      </Reveal>
      <Reveal className="chart-head" {...group(1)}>
        <h2 className="chart-title">实时趋势</h2>
        <span className="chart-age">
          最近 60 秒 · {currentSample ? ageText(currentSample.timestamp_ms) : "等待数据"}
        </span>
      </Reveal>
      <Reveal className="chart-wrap" {...group(2)}>
        <TrendChart samples={props.samples} rangeMemory={props.chartRange} />
        <BeatLine beats={props.beats} />
      </Reveal>
      <MetricGrid
        battery={props.battery}
        deviceInfo={props.deviceInfo}
        hrv={props.hrv}
        contact={props.contact}
        energySessionKj={props.energySessionKj}
        entranceDelay={CELLS_START}
      />
    </section>
  );
});
