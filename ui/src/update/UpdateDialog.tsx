import { Download, X } from "lucide-react";
import { memo, useEffect, useId, type KeyboardEvent } from "react";
import { useEntrance } from "../main-view/motion";
import type { UpdateInfo } from "./manifest";
import { openDownload } from "./open-download";
import "../styles/update.css";

const DEFAULT_NOTES = "这个版本包含稳定性和体验改进。";

interface UpdateDialogProps {
  update: UpdateInfo;
  onClose: () => void;
}

export const UpdateDialog = memo(function UpdateDialog({ update, onClose }: UpdateDialogProps) {
  const titleId = useId();
  const backdrop = useEntrance<HTMLDivElement>({ y: 0, duration: 0.18 });
  const card = useEntrance<HTMLDivElement>({ y: 8, scale: 0.98, duration: 0.24 });
  const notes = typeof update.notes === "string" && update.notes !== "" ? update.notes : DEFAULT_NOTES;
  const { downloadUrl } = update;

  useEffect(() => {
    const previous = document.activeElement as HTMLElement | null;
    card.current?.focus();
    return () => previous?.focus?.();
  }, []);

  // Escape closes; Tab stays inside the dialog while it is open.
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === "Escape") {
      event.stopPropagation();
      onClose();
      return;
    }
    if (event.key !== "Tab") return;
    const focusable = [...event.currentTarget.querySelectorAll<HTMLElement>('button:not(:disabled), [tabindex="0"]')];
    const first = focusable[0];
    const last = focusable[focusable.length - 1];
    if (event.shiftKey && (document.activeElement === first || document.activeElement === event.currentTarget)) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && document.activeElement === last) {
      event.preventDefault();
      first.focus();
    }
  };

  return (
    <div ref={backdrop} className="update-backdrop">
      <div
        ref={card}
        tabIndex={-1}
        className="update-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        onKeyDown={onKeyDown}
      >
        <header className="update-head">
          <div>
            <p className="update-kicker">发现新版本</p>
            <h2 id={titleId} className="update-title">
              v{update.version}
            </h2>
          </div>
          <button type="button" className="icon-button update-close" aria-label="关闭更新提示" title="关闭" onClick={onClose}>
            <X size={16} aria-hidden="true" />
          </button>
        </header>
        <section className="update-notes" aria-label="更新内容">
          <h3>更新内容</h3>
          {/* Focusable so that long notes can be scrolled from the keyboard. */}
          <p tabIndex={0}>{notes}</p>
        </section>
        <div className="update-actions">
          <button type="button" className="update-later" onClick={onClose}>
            稍后
          </button>
          <button
            type="button"
            className="update-download"
            disabled={downloadUrl === null}
            onClick={() => downloadUrl && void openDownload(downloadUrl)}
          >
            <Download size={14} aria-hidden="true" />
            下载新版
          </button>
        </div>
      </div>
    </div>
  );
});
