/*
 * Wires the app together: make_app_handlers builds the callbacks for the shell, and setup_step,
 * run through one of them, brings up the windows, the outputs and the session. The callbacks share
 * their parts through captured shared pointers, so setup and the commands work on the same
 * outputs, memory and session. The Bluetooth check runs as a detached task, so setup returns
 * without waiting for it.
 */
#include "lib/app.hpp"

#include "ble/startup_check.hpp"
#include "events/event_names.hpp"
#include "lib/dispatcher.hpp"
#include "lib/shell_app_handle.hpp"
#include "shell/app_config.hpp"
#include "shell/desktop_state.hpp"
#include "shell/floating_windows.hpp"
#include "shell/main_window.hpp"
#include "shell/panel_item.hpp"

namespace quellmora::app {

namespace {

// A missing window or a failed query counts as not hidden, so only a definite "not visible" leads
// to restoring.
bool main_window_hidden(shell::Shell& shell) {
  auto main = shell.find_window(shell::kMainWindowLabel);
  auto visible = main ? main->is_visible() : Result<bool>(true);
  return visible && !*visible;
}

}  // namespace

Status setup_step(shell::Shell& shell, ble::SharedBleRuntimePtr runtime,
                  outputs::OutputsPtr outputs, shell::RememberedVisibilityPtr memory,
                  std::shared_ptr<SharedAppHandle> app, SessionWiringPtr wiring) {
  if (auto status = shell::create_heart_rate_panel_item(shell); !status) return status;
  if (auto status = shell::create_floating_window(shell, false); !status) return status;
  // Comes after the creation steps because it acts on the panel item and the overlay they make.
  if (memory && main_window_hidden(shell)) shell::restore_visibility(shell, memory->last_set());
  if (outputs) {
    // Set before the outputs start, so that status changes during their start are passed on too.
    // The listener keeps a reference to the shell, which must outlive it.
    outputs->set_status_listener(
        [&shell](const shell::Json& status) { shell.emit(events::kOutputsStatus, status); });
    outputs->start();
  }
  shell::reveal_main_window_without_panel_host(shell);
  // Only for callers that pass no handle; make_app_handlers brings its own, which also carries the
  // session's tap.
  if (!app) app = std::make_shared<SharedAppHandle>(outputs);
  auto handle = app->for_shell(shell);
  // Begun before the task is spawned, so that the session exists by the time the task posts the
  // start intent.
  if (wiring) wiring->begin(handle, runtime);
  // The closure is handed over uncalled. A coroutine lambda reads its captures from the closure
  // object, which therefore has to live until the task ends.
  async::spawn_detached(runtime->executor(), [handle, runtime, wiring]() -> async::Task<void> {
    co_await ble::run_startup_bluetooth_check(handle, runtime);
    // After the check, so that a start search never races the adapter's first look.
    if (wiring) wiring->post(session::StartIntent{});
  });
  return {};
}

shell::AppHandlers make_app_handlers(ble::SharedBleRuntimePtr runtime, outputs::OutputsPtr outputs,
                                     shell::StartConnectionPtr start,
                                     shell::RememberedVisibilityPtr memory,
                                     SessionWiringPtr wiring) {
  shell::AppHandlers handlers;
  handlers.on_menu = [memory](shell::Shell& shell, const std::string& id) {
    shell::handle_menu_click(shell, id);
    // Hiding through the menu is remembered as the user's choice, so a later hidden start can
    // restore it.
    if (id == shell::kHideHeartRateMenuId && memory) memory->remember_panel_item(false);
  };
  // Made once, outside the setup callback that captures it, and given the session's tap only when
  // there is a session.
  auto app = std::make_shared<SharedAppHandle>(outputs, run_at_on(runtime->executor()),
                                               wiring ? wiring->tap(wiring) : nullptr);
  handlers.setup = [runtime, outputs, memory, app, wiring](shell::Shell& shell) {
    return setup_step(shell, runtime, outputs, memory, app, wiring);
  };
  handlers.on_command = Dispatcher(runtime, outputs, std::move(start), memory, wiring);
  handlers.on_desktop_change = [](shell::Shell& shell) {
    shell::reveal_main_window_without_panel_host(shell);
    shell::publish_desktop_state(shell);
  };
  handlers.on_activate = shell::show_main_window;
  return handlers;
}

}  // namespace quellmora::app
