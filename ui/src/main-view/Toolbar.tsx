import { Settings } from "lucide-react";
import { memo, useState } from "react";
import type { UpdateInfo } from "../update/manifest";
import { UpdateBadge } from "../update/UpdateBadge";
import { useAppearance } from "./appearance";
import { AppearanceSwitcher } from "./AppearanceSwitcher";
import { useEntrance } from "./motion";
import { PanelIconButton } from "./PanelIconButton";

interface ToolbarProps {
  update: UpdateInfo | null;
  onOpenSettings: () => void;
  onOpenUpdate: () => void;
  // The bar slides in only the first time it is shown.
  animateEntrance: boolean;
}

export const Toolbar = memo(function Toolbar({ update, onOpenSettings, onOpenUpdate, animateEntrance }: ToolbarProps) {
  const [slideIn] = useState(animateEntrance);
  const ref = useEntrance<HTMLElement>({ y: -8, duration: 0.38, enabled: slideIn });
  const { mode, setMode, inForce } = useAppearance();
  return (
    <header ref={ref} className="toolbar">
      <div className="toolbar-titles">
        <div className="toolbar-title-line">
          <h1 className="toolbar-title">Quellmora桌面版</h1>
          {update && <UpdateBadge update={update} onOpen={onOpenUpdate} />}
        </div>
        <p className="toolbar-subtitle">BLE Heart Rate Monitor</p>
      </div>
      <div className="toolbar-actions">
        <AppearanceSwitcher mode={mode} inForce={inForce} onChange={setMode} />
        <PanelIconButton label="打开设置" title="设置" icon={Settings} onClick={onOpenSettings} />
      </div>
    </header>
  );
});
