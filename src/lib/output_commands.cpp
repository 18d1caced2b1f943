// The commands through which the settings panel and the style editor drive the streaming
// outputs. They wait for the outputs' thread, so they run on the run time rather than on the main
// thread.
#include "lib/command_table.hpp"

namespace quellmora::app {

std::vector<CommandSpec> output_commands() {
  using shell::Json;
  using Reply = ble::Task<Result<Json>>;
  return {
      {"get_output_settings",
       {},
       AsyncBody{[](AsyncContext c, Json) -> Reply { co_return c.outputs->state(); }},
       Part::kOutputs},
      {"set_output_settings",
       {{"settings", ArgType::kObject}},
       AsyncBody{[](AsyncContext c, Json args) -> Reply {
         co_return c.outputs->apply_settings(args["settings"]);
       }},
       Part::kOutputs},
      {"set_browser_source_style",
       {{"style", ArgType::kObject}},
       AsyncBody{[](AsyncContext c, Json args) -> Reply {
         c.outputs->set_style(args["style"]);
         co_return Json(nullptr);
       }},
       Part::kOutputs},
      {"open_output_folder",
       {},
       AsyncBody{[](AsyncContext c, Json) -> Reply {
         co_return null_or_error(c.outputs->open_text_file_folder());
       }},
       Part::kOutputs},
  };
}

}  // namespace quellmora::app
