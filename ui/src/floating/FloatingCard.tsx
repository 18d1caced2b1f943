import { FloatingActions } from "./FloatingActions";
import { FloatingIcon } from "./FloatingIcon";
import { cardStyleValues } from "./card-style";
import type { FloatingSettings } from "./floating-settings";

interface FloatingCardProps {
  style: FloatingSettings;
  bpm: number | undefined;
  live: boolean;
  // The stream went silent: "WAIT", with the last number dimmed.
  stale?: boolean;
  // False when the sensor is off the skin: "未佩戴", with the last number dimmed.
  worn?: boolean;
  // The browser source draws the card alone, without the window's buttons.
  actions?: boolean;
}

// The styled heart-rate card. Only the number's text changes from one sample to the next.
export function FloatingCard({ style, bpm, live, stale = false, worn = true, actions = true }: FloatingCardProps) {
  const template = style.template === "mini" ? "mini" : "standard";
  const status = live ? "LIVE" : worn ? "WAIT" : "未佩戴";
  return (
    <div
      className={`floating-card floating-card--${template}`}
      style={cardStyleValues(style)}
      data-template={template}
      data-live={live}
      data-stale={stale}
      data-worn={worn}
    >
      {style.showStatus && (
        <div className={live ? "floating-status floating-status--live" : "floating-status"}>
          <span className="floating-status-dot" />
          <span className="floating-status-text">{status}</span>
        </div>
      )}
      <div className="floating-value">
        {style.iconStyle !== "none" && <FloatingIcon iconStyle={style.iconStyle} className="floating-icon" />}
        {style.showHeartRate && <span className="floating-number">{bpm ?? "--"}</span>}
        {style.showUnit && <span className="floating-unit">BPM</span>}
      </div>
      {actions && <FloatingActions />}
    </div>
  );
}
