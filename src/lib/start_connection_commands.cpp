// The commands through which the main page learns whom to connect to at start, remembers the
// sensor that went live, forgets it on a disconnect by hand, and switches connecting at start and
// searching on after automatic reconnection gives up. They run on the main thread, as the start
// target is handed out once.
#include "lib/command_table.hpp"
#include "shell/diagnostics.hpp"

namespace quellmora::app {
namespace {

using shell::Json;

// Which kind of target the page got, for whoever follows the start from a terminal.
Json logged_target(Json target) {
  const char* kind = target.is_null()              ? "none"
                     : target["requested"] == true ? "command line"
                                                   : "remembered";
  shell::write_diagnostic_line(std::string("[start-connection] target: ") + kind);
  return target;
}

bool enabled(const Json& args) {
  return args["enabled"].get<bool>();
}

}  // namespace

std::vector<CommandSpec> start_connection_commands() {
  using Context = const MainThreadContext&;
  const ArgSpec switched{"enabled", ArgType::kBoolean};
  return {
      {"get_start_connection",
       {},
       MainThreadBody{[](Context c, const Json&) -> Result<Json> { return c.start->state(); }},
       Part::kStartConnection},
      {"take_start_target",
       {},
       MainThreadBody{[](Context c, const Json&) -> Result<Json> {
         return logged_target(c.start->take_start_target());
       }},
       Part::kStartConnection},
      {"set_auto_connect_enabled",
       {switched},
       MainThreadBody{
           [](Context c, const Json& args) { return c.start->set_auto_connect(enabled(args)); }},
       Part::kStartConnection},
      {"set_keep_trying_enabled",
       {switched},
       MainThreadBody{
           [](Context c, const Json& args) { return c.start->set_keep_trying(enabled(args)); }},
       Part::kStartConnection},
      {"remember_sensor",
       {{"deviceId", ArgType::kText}, {"name", ArgType::kText}},
       MainThreadBody{[](Context c, const Json& args) {
         return null_or_error(c.start->remember(
             {args["deviceId"].get<std::string>(), args["name"].get<std::string>()}));
       }},
       Part::kStartConnection},
      {"forget_sensor",
       {},
       MainThreadBody{[](Context c, const Json&) { return null_or_error(c.start->forget()); }},
       Part::kStartConnection},
  };
}

}  // namespace quellmora::app
