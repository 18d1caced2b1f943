#pragma once
// The application assembled from its parts: the handlers the shell calls and the setup step.
#include "ble/ble_runtime.hpp"
#include "outputs/outputs.hpp"
#include "platform/shell/shell.hpp"
#include "shell/start_connection.hpp"

namespace quellmora::app {

// The setup step: the panel item, both floating windows hidden, the main window shown if it
// started hidden with no panel to bring it back, then the start-up Bluetooth check on the run
// time. The first failing step ends it with that step's error. The outputs' status changes go
// to the pages from here on.
Status setup_step(shell::Shell& shell, ble::BleRuntimePtr runtime,
                  outputs::OutputsPtr outputs = nullptr);

shell::AppHandlers make_app_handlers(ble::BleRuntimePtr runtime,
                                     outputs::OutputsPtr outputs = nullptr,
                                     StartConnectionPtr start = nullptr);

}  // namespace quellmora::app
