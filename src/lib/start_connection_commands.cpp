#include "lib/start_connection_commands.hpp"

#include <functional>
#include <utility>

#include "shell/diagnostics.hpp"

namespace quellmora::app {
namespace {

using shell::Json;
using Body = std::function<Result<Json>(StartConnection&, const Json&)>;

// Which kind of target the page got, for whoever follows the start from a terminal.
Json logged_target(Json target) {
  const char* kind = target.is_null()              ? "none"
                     : target["requested"] == true ? "command line"
                                                   : "remembered";
  write_diagnostic_line(std::string("[start-connection] target: ") + kind);
  return target;
}

Result<Json> from_status(Status status) {
  if (!status) return failure(status.error());
  return Json(nullptr);
}

const std::pair<std::string_view, Body> kStartConnectionCommands[] = {
    {"get_start_connection",
     [](StartConnection& start, const Json&) -> Result<Json> { return start.state(); }},
    {"take_start_target",
     [](StartConnection& start, const Json&) -> Result<Json> {
       return logged_target(start.take_start_target());
     }},
    {"set_auto_connect_enabled",
     [](StartConnection& start, const Json& args) {
       return start.set_auto_connect(args["enabled"].get<bool>());
     }},
    {"set_keep_trying_enabled",
     [](StartConnection& start, const Json& args) {
       return start.set_keep_trying(args["enabled"].get<bool>());
     }},
    {"remember_sensor",
     [](StartConnection& start, const Json& args) {
       return from_status(
           start.remember({args["deviceId"].get<std::string>(), args["name"].get<std::string>()}));
     }},
    {"forget_sensor",
     [](StartConnection& start, const Json&) { return from_status(start.forget()); }},
};

}  // namespace

bool is_start_connection_command(std::string_view name) {
  for (const auto& [command, body] : kStartConnectionCommands)
    if (command == name) return true;
  return false;
}

Result<Json> run_start_connection_command(StartConnection& start, std::string_view name,
                                          const Json& args) {
  for (const auto& [command, body] : kStartConnectionCommands)
    if (command == name) return body(start, args);
  return failure("command " + std::string(name) + " not found");
}

}  // namespace quellmora::app
