// Every event the pages listen for or send, by name. The native side's list is
// src/events/event_names.hpp; "floating://settings" passes only between pages.
export const EVENTS = {
  sessionSnapshot: "session://snapshot",
  trayVisibility: "tray://visibility",
  floatingVisibility: "floating://visibility",
  desktopState: "desktop://state",
  outputsStatus: "outputs://status",
  floatingSettings: "floating://settings",
} as const;

export type EventName = (typeof EVENTS)[keyof typeof EVENTS];
