import { useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { MonitorStore, type MonitorEnvironment, type MonitorState } from "./monitor-state";
import { subscribeWhileShown } from "./page-visibility";

// One `MonitorStore` per main view: it subscribes when the view starts and lets go when it ends.
export function useMonitorState(environment?: MonitorEnvironment): MonitorState {
  const [store] = useState(() => new MonitorStore(environment));
  useEffect(() => store.start(), [store]);
  // A hidden or minimized main window renders nothing until it is shown, then the current state.
  const subscribe = useMemo(() => subscribeWhileShown(store.subscribe), [store]);
  return useSyncExternalStore(subscribe, store.getSnapshot);
}
