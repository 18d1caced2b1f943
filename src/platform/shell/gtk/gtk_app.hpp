#pragma once
// Runs the application on GTK: one instance per session under the application id; builds the
// shell, creates the configured windows when the event loop is ready, calls the setup step, and
// runs the loop on the calling (main) thread. A second launch hands over to the first and ends.
#include "platform/shell/shell.hpp"
#include "platform/shell/shell_config.hpp"

namespace quellmora::shell::gtk {

// Returns the process's exit status when the application ends; fatal start-up errors end the
// process with a message on standard error.
int run_app(const ShellConfig& config, AppHandlers handlers);

}  // namespace quellmora::shell::gtk
