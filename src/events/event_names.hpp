#pragma once
// Every event the native side sends to the pages, by name. The pages' list is
// ui/src/bridge/event-names.ts; the two must agree.
namespace quellmora::events {

// The Bluetooth core's.
inline constexpr const char* kConnectionState = "ble://connection-state";
inline constexpr const char* kHeartRate = "ble://heart-rate";
inline constexpr const char* kDeviceFound = "ble://device-found";
inline constexpr const char* kError = "ble://error";

// The monitoring session's: its whole snapshot after each change, or a sample delta.
inline constexpr const char* kSessionSnapshot = "session://snapshot";

// The desktop shell's.
inline constexpr const char* kTrayVisibility = "tray://visibility";
inline constexpr const char* kFloatingVisibility = "floating://visibility";
inline constexpr const char* kDesktopState = "desktop://state";

// The streaming outputs', whenever one starts, stops or fails.
inline constexpr const char* kOutputsStatus = "outputs://status";

}  // namespace quellmora::events
