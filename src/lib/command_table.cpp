/*
 * Joins the four groups of commands into one table, built on first use and then left unchanged for
 * the life of the program, so the pointers find_command returns stay valid.
 */
#include "lib/command_table.hpp"

#include <string>

namespace quellmora::app {

const std::vector<CommandSpec>& command_table() {
  static const std::vector<CommandSpec> table = [] {
    std::vector<CommandSpec> joined;
    for (auto part :
         {bluetooth_commands, desktop_commands, output_commands, start_connection_commands}) {
      for (auto& spec : part()) joined.push_back(std::move(spec));
    }
    return joined;
  }();
  return table;
}

const CommandSpec* find_command(std::string_view name) {
  // A linear search in joining order: if two entries shared a name, the first would win.
  for (const auto& spec : command_table())
    if (name == spec.name) return &spec;
  return nullptr;
}

Result<shell::Json> null_or_error(const Status& status) {
  if (!status) return failure(status.error());
  return shell::Json(nullptr);
}

}  // namespace quellmora::app
