/*
 * Gathers the version, the autostart switch and the desktop's abilities into one JSON object,
 * which goes out as an event or as a command's reply. Nothing is cached: each call looks at the
 * autostart entry on disk again, so reading and writing have to use the same path.
 */
#include "shell/desktop_state.hpp"

#include "events/event_names.hpp"
#include "shell/app_config.hpp"
#include "shell/autostart.hpp"

namespace quellmora::shell {
namespace {

std::filesystem::path entry_path(const shell::Shell& shell) {
  return autostart_entry_path(shell.user_config_dir(), app_identity().application_id);
}

}  // namespace

shell::Json desktop_state(const shell::Shell& shell) {
  auto support = shell.desktop_support();
  return shell::Json{{"version", app_identity().version},
                     {"autostart", autostart_enabled(entry_path(shell))},
                     {"panelHost", support.panel_host},
                     {"overlayStaysOnTop", support.keep_above}};
}

void publish_desktop_state(shell::Shell& shell) {
  shell.emit(events::kDesktopState, desktop_state(shell));
}

Result<shell::Json> set_autostart_enabled(shell::Shell& shell, bool enabled) {
  const auto& identity = app_identity();
  AutostartEntry entry{identity.product_name, shell.program_path(), identity.application_id};
  if (auto changed = set_autostart(entry_path(shell), entry, enabled); !changed)
    return failure("设置开机启动失败: " + changed.error());
  // Read back after the write, so the pages get what the entry now says, not the value asked for.
  auto state = desktop_state(shell);
  shell.emit(events::kDesktopState, state);
  return state;
}

}  // namespace quellmora::shell
