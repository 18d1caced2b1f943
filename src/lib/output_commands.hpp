#pragma once
// The commands through which the settings panel and the style editor drive the streaming outputs.
#include <string_view>

#include "outputs/outputs.hpp"
#include "platform/shell/shell.hpp"

namespace quellmora::app {

bool is_output_command(std::string_view name);
// Waits for the outputs' thread: call it off the main thread.
Result<shell::Json> run_output_command(outputs::Outputs& outputs, std::string_view name,
                                       const shell::Json& args);

}  // namespace quellmora::app
