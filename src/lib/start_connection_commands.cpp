// The commands through which the settings panel reads and switches connecting at start and
// searching on after automatic reconnection gives up. They run on the main thread; the session
// takes the start target and remembers the live sensor itself.
#include "lib/command_table.hpp"

namespace quellmora::app {
namespace {

using shell::Json;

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
  };
}

}  // namespace quellmora::app
