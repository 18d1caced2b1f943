import { Activity, BatteryMedium, Cpu, Factory, Flame, HeartPulse, Info, Watch, type LucideIcon } from "lucide-react";
import { memo } from "react";
import type { BatteryLevelPayload, DeviceInfoPayload, HrvFigures, SensorContact } from "../bridge";
import { textOrPlaceholder } from "./format";
import { contactText, energyText, hrvText } from "./live-figures";
import { useEntrance } from "./motion";

interface MetricGridProps {
  battery: BatteryLevelPayload | null;
  deviceInfo: DeviceInfoPayload | null;
  hrv: HrvFigures | null;
  contact: SensorContact | null;
  energySessionKj: number | null;
  // Seconds after which the cells start their entrance (they follow the live panel's groups).
  entranceDelay?: number;
}

interface Metric {
  label: string;
  Icon: LucideIcon;
  value: string;
  tone: string;
  // A second line under the value; the cell is then read out as one sentence.
  note?: string;
  wide?: boolean;
}

export const HRV_LABEL = "心率变异性 RMSSD";

function batteryText(battery: BatteryLevelPayload | null): string {
  const level = battery?.level;
  return typeof level === "number" ? `${level}%` : "--";
}

function spoken({ label, value, note }: Metric): string {
  return value === "--" ? `${label}：${note}` : `${label}：${value}，${note}`;
}

function MetricCell({ metric, delay }: { metric: Metric; delay: number }) {
  const { label, Icon, value, tone, note, wide } = metric;
  const ref = useEntrance<HTMLLIElement>({ y: 6, duration: 0.26, delay });
  const hasNote = note !== undefined;
  return (
    <li ref={ref} className={wide ? "metric-cell wide" : "metric-cell"}>
      <span className={`metric-icon tone-${tone}`} aria-hidden="true">
        <Icon size={16} strokeWidth={2.2} />
      </span>
      <span className="metric-text" aria-hidden={hasNote || undefined}>
        <span className="metric-label">{label}</span>
        <span className="metric-value" title={value}>
          {value}
        </span>
        {hasNote && <span className="metric-note">{note}</span>}
      </span>
      {hasNote && <span className="visually-hidden">{spoken(metric)}</span>}
    </li>
  );
}

export const MetricGrid = memo(function MetricGrid({
  battery,
  deviceInfo,
  hrv,
  contact,
  energySessionKj,
  entranceDelay = 0,
}: MetricGridProps) {
  const energy = energyText(energySessionKj);
  const metrics: Metric[] = [
    { label: HRV_LABEL, Icon: HeartPulse, ...hrvText(hrv), tone: "red", wide: true },
    { label: "电量", Icon: BatteryMedium, value: batteryText(battery), tone: "green" },
    { label: "佩戴", Icon: Watch, value: contactText(contact), tone: "blue" },
    ...(energy ? [{ label: "本次消耗", Icon: Flame, value: energy, tone: "orange" }] : []),
    { label: "传感器", Icon: Activity, value: textOrPlaceholder(deviceInfo?.sensor_location), tone: "red" },
    { label: "厂商", Icon: Factory, value: textOrPlaceholder(deviceInfo?.manufacturer), tone: "orange" },
    { label: "型号", Icon: Info, value: textOrPlaceholder(deviceInfo?.model), tone: "blue" },
    { label: "固件", Icon: Cpu, value: textOrPlaceholder(deviceInfo?.firmware), tone: "violet" },
  ];
  return (
    <ul className="metric-grid">
      {metrics.map((metric, index) => (
        <MetricCell key={metric.label} metric={metric} delay={entranceDelay + index * 0.04} />
      ))}
    </ul>
  );
});
