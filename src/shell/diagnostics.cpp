/*
 * Builds each line with its break in a local string, then hands it to stderr without reporting a
 * failed write.
 */
#include "shell/diagnostics.hpp"

#include <cstdio>
#include <string>

namespace quellmora::shell {

void write_diagnostic_line(std::string_view line) {
  std::string text(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
}

std::string_view bool_text(bool value) {
  return value ? "true" : "false";
}

}  // namespace quellmora::shell
