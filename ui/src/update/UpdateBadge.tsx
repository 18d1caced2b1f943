import { memo } from "react";
import type { UpdateInfo } from "./manifest";

interface UpdateBadgeProps {
  update: UpdateInfo;
  onOpen: () => void;
}

export const UpdateBadge = memo(function UpdateBadge({ update, onOpen }: UpdateBadgeProps) {
  const tip = `发现新版本 v${update.version}`;
  return (
    <button type="button" className="update-badge" title={tip} aria-label={`更新：${tip}`} onClick={onOpen}>
      更新
    </button>
  );
});
