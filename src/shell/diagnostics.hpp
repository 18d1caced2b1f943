#pragma once
// Diagnostic lines on standard error. Nothing reads them back; they trace what the shell parts
// did for whoever runs the program from a terminal.
#include <string_view>

namespace quellmora::shell {

// Writes `line` and a line break in one write, so lines from several threads do not mix.
void write_diagnostic_line(std::string_view line);

// "true" or "false", as the diagnostic lines spell booleans.
std::string_view bool_text(bool value);

}  // namespace quellmora::shell
