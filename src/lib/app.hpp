#pragma once
// The application assembled from its parts: the handlers the shell calls and the setup step.
#include "ble/ble_runtime.hpp"
#include "lib/session_wiring.hpp"
#include "lib/shell_app_handle.hpp"
#include "outputs/outputs.hpp"
#include "platform/shell/shell.hpp"
#include "shell/remembered_visibility.hpp"
#include "shell/start_connection.hpp"

namespace quellmora::app {

// The setup step: the panel item, both floating windows hidden, then, when the main window
// started hidden, the panel item and the overlay as last set and the main window shown if no
// panel can bring it back; last the start-up Bluetooth check on the run time. The first failing
// step ends it with that step's error. The outputs' status changes go to the pages from here on.
// The check shows what it finds through `app`, shared with the commands. With `wiring`, the
// monitoring session begins over that handle, and once the check has run it is asked for the
// start search.
Status setup_step(shell::Shell& shell, ble::SharedBleRuntimePtr runtime,
                  outputs::OutputsPtr outputs = nullptr,
                  shell::RememberedVisibilityPtr memory = nullptr,
                  std::shared_ptr<SharedAppHandle> app = nullptr,
                  SessionWiringPtr wiring = nullptr);

// With `wiring`, the app runs its monitoring session; the caller stops it at quit.
shell::AppHandlers make_app_handlers(ble::SharedBleRuntimePtr runtime,
                                     outputs::OutputsPtr outputs = nullptr,
                                     shell::StartConnectionPtr start = nullptr,
                                     shell::RememberedVisibilityPtr memory = nullptr,
                                     SessionWiringPtr wiring = nullptr);

}  // namespace quellmora::app
