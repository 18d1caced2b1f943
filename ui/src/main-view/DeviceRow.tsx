import { Bluetooth, LoaderCircle } from "lucide-react";
import { memo } from "react";
import type { BleDevice } from "../bridge";
import { deviceLine, deviceName } from "./format";
import { broadcastText } from "./live-figures";
import { useLoop } from "./motion";

const TURN = { transform: ["rotate(0deg)", "rotate(360deg)"] };
const UPRIGHT = { transform: "none" };

interface DeviceRowProps {
  device: BleDevice;
  selected: boolean;
  connectDisabled: boolean;
  // The progress message when this row's sensor is connecting, else null.
  progress: string | null;
  onSelect: (id: string) => void;
  onConnect: (device: BleDevice) => void;
}

function ConnectSpinner() {
  const ref = useLoop<HTMLSpanElement>(true, TURN, { duration: 0.9, ease: "linear" }, UPRIGHT);
  return (
    <span ref={ref} className="connect-spinner" aria-hidden="true">
      <LoaderCircle size={13} strokeWidth={2.4} />
    </span>
  );
}

export const DeviceRow = memo(function DeviceRow({
  device,
  selected,
  connectDisabled,
  progress,
  onSelect,
  onConnect,
}: DeviceRowProps) {
  const busy = progress !== null;
  const name = deviceName(device);
  const broadcast = broadcastText(device);
  // The row's surface selects it; its keyboard stop is the select button, and the connect
  // button sits beside that rather than inside it.
  return (
    <div
      className={["device-row", selected && "selected", device.in_range === false && "out-of-range"]
        .filter(Boolean)
        .join(" ")}
      role="listitem"
      data-device-id={device.id}
      onClick={() => onSelect(device.id)}
    >
      <button
        type="button"
        className="device-select"
        aria-pressed={selected}
        aria-label={[name, broadcast, deviceLine(device)].filter(Boolean).join("，")}
      >
        <span className="device-tile" aria-hidden="true">
          <Bluetooth size={17} strokeWidth={2.3} />
        </span>
        <span className="device-text">
          <span className="device-name-line">
            <span className="device-name">{name}</span>
            {broadcast && <span className="broadcast-badge">{broadcast}</span>}
          </span>
          <span className="device-meta">{deviceLine(device)}</span>
        </span>
      </button>
      <button
        type="button"
        className={busy ? "connect-button busy" : "connect-button"}
        disabled={connectDisabled}
        aria-busy={busy}
        onClick={(event) => {
          event.stopPropagation();
          onConnect(device);
        }}
      >
        {busy && <ConnectSpinner />}
        <span>{busy ? progress : "连接"}</span>
      </button>
    </div>
  );
});
