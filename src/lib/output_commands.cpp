// The commands through which the settings panel and the style editor drive the streaming
// outputs. They run on the run time and await the outputs' thread without holding a worker.
#include <asio/use_awaitable.hpp>

#include "lib/command_table.hpp"

namespace quellmora::app {

std::vector<CommandSpec> output_commands() {
  using shell::Json;
  using Reply = ble::Task<Result<Json>>;
  return {
      {"get_output_settings",
       {},
       AsyncBody{[](AsyncContext c, Json) -> Reply {
         co_return co_await c.outputs->async_state(asio::use_awaitable);
       }},
       Part::kOutputs},
      {"set_output_settings",
       {{"settings", ArgType::kObject}},
       AsyncBody{[](AsyncContext c, Json args) -> Reply {
         co_return co_await c.outputs->async_apply_settings(args["settings"], asio::use_awaitable);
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
         co_return null_or_error(
             co_await c.outputs->async_open_text_file_folder(asio::use_awaitable));
       }},
       Part::kOutputs},
  };
}

}  // namespace quellmora::app
