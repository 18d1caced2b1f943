import type { BleDevice, HrvFigures, SensorContact } from "../bridge";

// Texts of the live stream's figures in the monitor panel.

export const STALE_WORDS = "等待数据";
export const NOT_WORN_WORDS = "未佩戴";

// What the readout says instead of being live, or null while it is: a sensor off the skin says
// why it has nothing new to tell before a silence does.
export function pauseWords(stale: boolean, worn: boolean): string | null {
  if (!worn) return NOT_WORN_WORDS;
  return stale ? STALE_WORDS : null;
}

// The beats a figure needs before it is shown.
export const HRV_BEATS_NEEDED = 30;

export interface HrvText {
  // RMSSD, or "--".
  value: string;
  // The figure's quality, or why there is none.
  note: string;
}

const tenth = (n: number) => String(Math.round(n * 10) / 10);

export function hrvText(hrv: HrvFigures | null): HrvText {
  const excluded = typeof hrv?.excluded_percent === "number" ? `${tenth(hrv.excluded_percent)}%` : null;
  switch (hrv?.state) {
    case "available":
      if (hrv.rmssd_ms === null) break;
      return { value: `${hrv.rmssd_ms.toFixed(1)} ms`, note: `${hrv.beats} 拍，剔除 ${excluded ?? "0%"}` };
    case "filling":
      return { value: "--", note: `正在收集心跳 (${Math.min(hrv.beats, HRV_BEATS_NEEDED)}/${HRV_BEATS_NEEDED})` };
    case "too_many_artifacts":
      return { value: "--", note: excluded ? `伪差过多 (${excluded})` : "伪差过多" };
    case "rr_do_not_add_up":
      return { value: "--", note: "RR 间期不可靠" };
    case "no_rr":
      return { value: "--", note: "该传感器不发送 RR 间期" };
  }
  return { value: "--", note: STALE_WORDS };
}

// kJ and kcal, whole numbers, or null when the sensor does not count.
export function energyText(kj: number | null): string | null {
  return kj === null ? null : `${Math.round(kj)} kJ · ${Math.round(kj / 4.184)} kcal`;
}

export function contactText(contact: SensorContact | null): string {
  switch (contact) {
    case "on":
      return "已佩戴";
    case "off":
      return NOT_WORN_WORDS;
    case "unsupported":
      return "传感器不检测佩戴";
    default:
      return "--";
  }
}

// The badge of a sensor that broadcasts its heart rate, with the last rate heard; null for others.
export function broadcastText(device: BleDevice): string | null {
  if (device.broadcast_heart_rate !== true) return null;
  return typeof device.broadcast_bpm === "number" ? `广播 ${device.broadcast_bpm} BPM` : "广播";
}
