// The monitoring commands: each hands the page's wish to the session and answers at once; what
// comes of it reaches the pages as "session://snapshot".
#include "lib/command_table.hpp"

namespace quellmora::app {
namespace {

using shell::Json;
using Context = const MainThreadContext&;

Result<Json> queued(bool posted) {
  if (!posted) return failure("the monitoring session is not running");
  return Json(nullptr);
}

template <class Intent>
MainThreadBody posts() {
  return [](Context c, const Json&) { return queued(c.session->post(Intent{})); };
}

}  // namespace

std::vector<CommandSpec> bluetooth_commands() {
  return {
      {"start_scan", {}, posts<session::ScanIntent>(), Part::kSession},
      {"stop_scan", {}, posts<session::StopScanIntent>(), Part::kSession},
      {"connect_device",
       {{"deviceId", ArgType::kText}},
       MainThreadBody{[](Context c, const Json& args) {
         return queued(c.session->connect(args["deviceId"].get<std::string>()));
       }},
       Part::kSession},
      {"disconnect_device", {}, posts<session::DisconnectIntent>(), Part::kSession},
      {"get_session_snapshot",
       {},
       AnsweringBody{[](Context c, const Json&, shell::Reply reply) {
         if (!c.session->read_snapshot([reply](Json snapshot) { reply(std::move(snapshot)); }))
           reply(queued(false));
       }},
       Part::kSession},
  };
}

}  // namespace quellmora::app
