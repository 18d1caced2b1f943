#pragma once
// The commands through which the main page learns whom to connect to at start, remembers the
// sensor that went live, forgets it on a disconnect by hand, and switches connecting at start and
// searching on after automatic reconnection gives up.
#include <string_view>

#include "platform/shell/shell.hpp"
#include "shell/start_connection.hpp"

namespace quellmora::app {

bool is_start_connection_command(std::string_view name);
// Runs on the main thread, as the start target is handed out once.
Result<shell::Json> run_start_connection_command(StartConnection& start, std::string_view name,
                                                 const shell::Json& args);

}  // namespace quellmora::app
