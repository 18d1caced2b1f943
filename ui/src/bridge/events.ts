import type { EventName } from "./event-names";
import { shell } from "./shell";

export type Unsubscribe = () => void;

// Subscribes to an event sent to all windows. Outside the shell nothing can arrive, so the
// returned function does nothing; callers release it the same way in both cases.
export function listen<T = unknown>(event: EventName, handler: (payload: T) => void): Unsubscribe {
  const bridge = shell();
  if (!bridge) return () => undefined;
  const release = bridge.listen(event, handler as (payload: unknown) => void);
  let released = false;
  return () => {
    if (released) return;
    released = true;
    release();
  };
}

// Sends an event to every window, this page included.
export function emit(event: EventName, payload: unknown): Promise<void> {
  const bridge = shell();
  if (!bridge) return Promise.reject(new Error(`${event}: not in the desktop shell`));
  return bridge.emit(event, payload);
}
