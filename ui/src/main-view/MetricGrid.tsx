import { Activity, BatteryMedium, Cpu, Factory, Info, type LucideIcon } from "lucide-react";
import { memo } from "react";
import type { BatteryLevelPayload, DeviceInfoPayload } from "../bridge";
import { textOrPlaceholder } from "./format";
import { useEntrance } from "./motion";

interface MetricGridProps {
  battery: BatteryLevelPayload | null;
  deviceInfo: DeviceInfoPayload | null;
  // Seconds after which the cells start their entrance (they follow the live panel's groups).
  entranceDelay?: number;
}

interface Metric {
  label: string;
  Icon: LucideIcon;
  value: string;
  tone: string;
}

function batteryText(battery: BatteryLevelPayload | null): string {
  const level = battery?.level;
  return typeof level === "number" ? `${level}%` : "--";
}

function MetricCell({ metric: { label, Icon, value, tone }, delay }: { metric: Metric; delay: number }) {
  const ref = useEntrance<HTMLLIElement>({ y: 6, duration: 0.26, delay });
  return (
    <li ref={ref} className="metric-cell">
      <span className={`metric-icon tone-${tone}`} aria-hidden="true">
        <Icon size={16} strokeWidth={2.2} />
      </span>
      <span className="metric-text">
        <span className="metric-label">{label}</span>
        <span className="metric-value" title={value}>
          {value}
        </span>
      </span>
    </li>
  );
}

export const MetricGrid = memo(function MetricGrid({ battery, deviceInfo, entranceDelay = 0 }: MetricGridProps) {
  const metrics: Metric[] = [
    { label: "电量", Icon: BatteryMedium, value: batteryText(battery), tone: "green" },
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
