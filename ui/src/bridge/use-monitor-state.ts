import { useEffect, useState, useSyncExternalStore } from "react";
import { MonitorStore, type MonitorEnvironment, type MonitorState } from "./monitor-state";

// One `MonitorStore` per main view: it subscribes when the view starts and lets go when it ends.
export function useMonitorState(environment?: MonitorEnvironment): MonitorState {
  const [store] = useState(() => new MonitorStore(environment));
  useEffect(() => store.start(), [store]);
  return useSyncExternalStore(store.subscribe, store.getSnapshot);
}
