#pragma once
// The one table of the commands pages may call: each entry's name, the arguments it takes and its
// body, which runs either on the main thread (answering there or later) or as a task on the run
// time. The dispatcher only looks entries up, so a command without a body does not compile.
#include <string_view>
#include <variant>
#include <vector>

#include "ble/ble_runtime.hpp"
#include "lib/session_wiring.hpp"
#include "outputs/outputs.hpp"
#include "platform/shell/shell.hpp"
#include "shell/remembered_visibility.hpp"
#include "shell/start_connection.hpp"

namespace quellmora::app {

enum class ArgType { kText, kBoolean, kObject };

struct ArgSpec {
  const char* key;
  ArgType type;
};

// What a main-thread body may use.
struct MainThreadContext {
  std::string_view command;
  shell::Shell& shell;
  shell::StartConnection* start;
  shell::RememberedVisibility* memory;
  SessionWiring* session;
};

// What a run-time body may use.
struct AsyncContext {
  std::string_view command;
  outputs::OutputsPtr outputs;
};

// Bodies get their arguments decoded: every key the entry lists is there, with its type.
using MainThreadBody = Result<shell::Json> (*)(const MainThreadContext&, const shell::Json& args);
using AsyncBody = ble::Task<Result<shell::Json>> (*)(AsyncContext, shell::Json args);
// A main-thread body that answers through `reply` when it can, from any thread, once.
using AnsweringBody = void (*)(const MainThreadContext&, const shell::Json& args,
                               shell::Reply reply);

// A part of the app that some commands need. An app assembled without it (as in some tests)
// answers those commands like unknown ones, so their bodies may count on it.
enum class Part { kNone, kOutputs, kStartConnection, kSession };

struct CommandSpec {
  const char* name;
  std::vector<ArgSpec> args;
  std::variant<MainThreadBody, AsyncBody, AnsweringBody> body;
  Part needs = Part::kNone;
};

const std::vector<CommandSpec>& command_table();
// Exact, case-sensitive look-up.
const CommandSpec* find_command(std::string_view name);

// null for success, else the error.
Result<shell::Json> null_or_error(const Status& status);

// The entries of each concern, which the table joins.
std::vector<CommandSpec> bluetooth_commands();
std::vector<CommandSpec> desktop_commands();
std::vector<CommandSpec> output_commands();
std::vector<CommandSpec> start_connection_commands();

}  // namespace quellmora::app
