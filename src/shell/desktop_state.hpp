#pragma once
// What the main view tells about the desktop around the app: the version, the autostart switch,
// whether a panel shows the panel item and whether the overlay can stay on top.
#include "events/event_names.hpp"
#include "platform/result.hpp"
#include "platform/shell/shell.hpp"

namespace quellmora::shell {

// {"version", "autostart", "panelHost", "overlayStaysOnTop"}
shell::Json desktop_state(const shell::Shell& shell);

// Sends the state to every page through "desktop://state".
void publish_desktop_state(shell::Shell& shell);

// The command `set_autostart_enabled`: writes or removes the entry, replies with the new state.
Result<shell::Json> set_autostart_enabled(shell::Shell& shell, bool enabled);

}  // namespace quellmora::shell
