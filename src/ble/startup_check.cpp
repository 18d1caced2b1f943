/*
 * Awaits the adapter once at startup and passes a failure's error to emit_error; a successful
 * check emits nothing.
 */
#include "ble/startup_check.hpp"

#include "events/event_names.hpp"

namespace quellmora::ble {

void emit_error(AppHandle& app, const std::string& text) {
  app.update_heart_rate_tray_idle();
  app.emit(events::kError, Json(text));
}

Task<void> run_startup_bluetooth_check(AppHandlePtr app, SharedBleRuntimePtr runtime) {
  auto adapter = co_await get_adapter(runtime);
  if (!adapter) emit_error(*app, adapter.error());
}

}  // namespace quellmora::ble
