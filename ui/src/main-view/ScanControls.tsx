import { CircleAlert, Search } from "lucide-react";
import { memo } from "react";
import { easeInOut, easeInOutSine, useLoop } from "./motion";

interface ScanControlsProps {
  isScanning: boolean;
  // A slow search between long pauses ("持续重连"): the card says so and the orb stays still.
  isResting: boolean;
  // What the card says while it searches.
  status: string;
  // The last failure, shown between the circle and the button until the next scan or connect.
  failure: string | null;
  // How to make a sensor visible, when a finished scan heard none.
  hint: string | null;
  onStartScan: () => void;
  onStopScan: () => void;
}

const SWELL = { transform: ["scale(1)", "scale(1.08)", "scale(1)"] };
const SWEEP = {
  transform: [
    "translate(-7px, -2px) rotate(-8deg)",
    "translate(7px, 2px) rotate(8deg)",
    "translate(1px, 7px) rotate(2deg)",
    "translate(-7px, -2px) rotate(-8deg)",
  ],
};
const REST = { transform: "none" };

export const ScanControls = memo(function ScanControls({
  isScanning,
  isResting,
  status,
  failure,
  hint,
  onStartScan,
  onStopScan,
}: ScanControlsProps) {
  const moving = isScanning && !isResting;
  const orb = useLoop<HTMLSpanElement>(moving, SWELL, { duration: 1.4, ease: [easeInOutSine, easeInOutSine] }, REST);
  const glyph = useLoop<HTMLSpanElement>(
    moving,
    SWEEP,
    { duration: 1.2, ease: [easeInOut, easeInOut, easeInOut], times: [0, 0.42, 0.7, 1] },
    REST,
  );
  return (
    <div className="scan-controls">
      <span ref={orb} className={moving ? "scan-orb scanning" : "scan-orb"} aria-hidden="true">
        <span ref={glyph} className="scan-glyph">
          <Search size={22} strokeWidth={2.2} />
        </span>
      </span>
      {isScanning && <p className="scan-status">{status}</p>}
      {failure && (
        <p className="scan-failure">
          <CircleAlert size={14} strokeWidth={2.3} aria-hidden="true" />
          <span>{failure}</span>
        </p>
      )}
      {hint && <p className="scan-hint">{hint}</p>}
      <button
        type="button"
        data-panel-focus
        className={isScanning ? "pill-button scan-button stop" : "pill-button scan-button"}
        onClick={isScanning ? onStopScan : onStartScan}
      >
        {isScanning ? "停止" : "查找附近的蓝牙设备"}
      </button>
    </div>
  );
});
