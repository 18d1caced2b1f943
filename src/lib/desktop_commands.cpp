// The commands of the desktop shell: the panel item's and the floating windows' visibility, the
// desktop's state, autostart and the pages' debug log. They run on the main thread, one at a
// time, so two visibility commands never interleave.
#include "lib/command_table.hpp"
#include "lib/dispatcher.hpp"
#include "shell/desktop_state.hpp"
#include "shell/floating_windows.hpp"
#include "shell/panel_item.hpp"

namespace quellmora::app {
namespace {

using shell::Json;

// A switch the user set is remembered once it took effect.
Result<Json> remembered(Result<bool> visible, shell::RememberedVisibility* memory,
                        void (shell::RememberedVisibility::*remember)(bool)) {
  if (!visible) return failure(visible.error());
  if (memory) (memory->*remember)(*visible);
  return Json(*visible);
}

bool visible(const Json& args) {
  return args["visible"].get<bool>();
}

}  // namespace

std::vector<CommandSpec> desktop_commands() {
  const ArgSpec visibility{"visible", ArgType::kBoolean};
  return {
      {"set_heart_rate_tray_visible",
       {visibility},
       MainThreadBody{[](const MainThreadContext& c, const Json& args) {
         return remembered(shell::set_heart_rate_tray_visibility(c.shell, visible(args)), c.memory,
                           &shell::RememberedVisibility::remember_panel_item);
       }}},
      {"set_floating_window_visible",
       {visibility},
       MainThreadBody{[](const MainThreadContext& c, const Json& args) {
         return remembered(shell::set_floating_window_visible(c.shell, visible(args)), c.memory,
                           &shell::RememberedVisibility::remember_overlay);
       }}},
      {"set_floating_settings_window_visible",
       {visibility},
       MainThreadBody{[](const MainThreadContext& c, const Json& args) -> Result<Json> {
         auto shown = shell::set_floating_settings_window_visible(c.shell, visible(args));
         if (!shown) return failure(shown.error());
         return Json(*shown);
       }}},
      {"get_desktop_state",
       {},
       MainThreadBody{[](const MainThreadContext& c, const Json&) -> Result<Json> {
         return shell::desktop_state(c.shell);
       }}},
      {"set_autostart_enabled",
       {{"enabled", ArgType::kBoolean}},
       MainThreadBody{[](const MainThreadContext& c, const Json& args) {
         return shell::set_autostart_enabled(c.shell, args["enabled"].get<bool>());
       }}},
      {"frontend_debug_log",
       {{"message", ArgType::kText}},
       MainThreadBody{[](const MainThreadContext&, const Json& args) -> Result<Json> {
         frontend_debug_log(args["message"].get<std::string>());
         return Json(nullptr);
       }}},
  };
}

}  // namespace quellmora::app
