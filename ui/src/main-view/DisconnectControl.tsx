import { Power } from "lucide-react";
import { memo, useEffect, useId, useRef, useState, type KeyboardEvent, type RefObject } from "react";
import { useEntrance } from "./motion";

interface DisconnectControlProps {
  onDisconnect: () => void;
}

interface ConfirmCardProps {
  id: string;
  cancelRef: RefObject<HTMLButtonElement | null>;
  onKeyDown: (event: KeyboardEvent) => void;
  onCancel: () => void;
  onConfirm: () => void;
}

function ConfirmCard({ id, cancelRef, onKeyDown, onCancel, onConfirm }: ConfirmCardProps) {
  const ref = useEntrance<HTMLDivElement>({ y: -4, scale: 0.97, duration: 0.16 });
  return (
    <div ref={ref} id={id} className="disconnect-popover" role="dialog" aria-label="确认断开连接" onKeyDown={onKeyDown}>
      <p>确认断开当前设备？</p>
      <div className="disconnect-actions">
        <button ref={cancelRef} type="button" className="popover-button" onClick={onCancel}>
          取消
        </button>
        <button type="button" className="popover-button danger" onClick={onConfirm}>
          断开
        </button>
      </div>
    </div>
  );
}

// The "断开" pill and its confirmation card; the card lives and dies with the live panel.
export const DisconnectControl = memo(function DisconnectControl({ onDisconnect }: DisconnectControlProps) {
  const [open, setOpen] = useState(false);
  const popoverId = useId();
  const cancelRef = useRef<HTMLButtonElement>(null);
  const triggerRef = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (open) cancelRef.current?.focus();
  }, [open]);

  const close = () => {
    setOpen(false);
    triggerRef.current?.focus();
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Escape") close();
  };

  return (
    <div className="disconnect-control">
      <button
        ref={triggerRef}
        type="button"
        className="pill-button disconnect-button"
        title="断开连接"
        data-panel-focus
        aria-expanded={open}
        aria-controls={open ? popoverId : undefined}
        onClick={() => setOpen((value) => !value)}
      >
        <Power size={12} strokeWidth={2.5} aria-hidden="true" />
        断开
      </button>
      {open && (
        <ConfirmCard
          id={popoverId}
          cancelRef={cancelRef}
          onKeyDown={onKeyDown}
          onCancel={close}
          onConfirm={() => {
            setOpen(false);
            onDisconnect();
          }}
        />
      )}
    </div>
  );
});
