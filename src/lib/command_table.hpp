#pragma once
// The one table of the commands pages may call: names, where they run and what they take.
#include <optional>
#include <string_view>
#include <vector>

namespace quellmora::app {

enum class Runs { kMainThread, kAsync };
enum class ArgType { kText, kBoolean, kObject };

struct ArgSpec {
  const char* key;
  ArgType type;
};

struct CommandSpec {
  const char* name;
  Runs runs;
  std::vector<ArgSpec> args;
};

const std::vector<CommandSpec>& command_table();
// Exact, case-sensitive look-up.
const CommandSpec* find_command(std::string_view name);

}  // namespace quellmora::app
