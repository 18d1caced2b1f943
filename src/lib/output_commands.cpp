#include "lib/output_commands.hpp"

#include <functional>
#include <utility>

namespace quellmora::app {
namespace {

using shell::Json;
using Body = std::function<Result<Json>(outputs::Outputs&, const Json&)>;

Result<Json> from_status(Status status) {
  if (!status) return failure(status.error());
  return Json(nullptr);
}

const std::pair<std::string_view, Body> kOutputCommands[] = {
    {"get_output_settings",
     [](outputs::Outputs& outputs, const Json&) -> Result<Json> { return outputs.state(); }},
    {"set_output_settings",
     [](outputs::Outputs& outputs, const Json& args) {
       return outputs.apply_settings(args["settings"]);
     }},
    {"set_browser_source_style",
     [](outputs::Outputs& outputs, const Json& args) -> Result<Json> {
       outputs.set_style(args["style"]);
       return Json(nullptr);
     }},
    {"open_output_folder",
     [](outputs::Outputs& outputs, const Json&) {
       return from_status(outputs.open_text_file_folder());
     }},
};

}  // namespace

bool is_output_command(std::string_view name) {
  for (const auto& [command, body] : kOutputCommands)
    if (command == name) return true;
  return false;
}

Result<Json> run_output_command(outputs::Outputs& outputs, std::string_view name,
                                const Json& args) {
  for (const auto& [command, body] : kOutputCommands)
    if (command == name) return body(outputs, args);
  return failure("command " + std::string(name) + " not found");
}

}  // namespace quellmora::app
