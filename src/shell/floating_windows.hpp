#pragma once
// The two floating windows: the heart-rate overlay "floating" and its style editor
// "floating-settings". Both are created hidden at start-up, then only shown, hidden and moved.
#include <optional>
#include <string>
#include <string_view>

#include "events/event_names.hpp"
#include "platform/result.hpp"
#include "platform/shell/shell.hpp"

namespace quellmora::shell {

inline constexpr const char* kFloatingWindowLabel = "floating";
inline constexpr const char* kFloatingSettingsWindowLabel = "floating-settings";

// Runs in the overlay's page before the page's own scripts.
std::string floating_window_start_script();

// Both are skipped, with a diagnostic line, when the window exists already. The editor is always
// made hidden and then shown, so that it appears once its page has loaded.
Status create_floating_window(shell::Shell& shell, bool visible);
Status create_floating_settings_window(shell::Shell& shell, bool visible);

// Moves the overlay beside the main window on the main window's monitor; leaves it where it is
// when there is no main window or its geometry cannot be read.
void position_floating_window_near_main(shell::Shell& shell, shell::Window& overlay);

// Where the editor goes beside the overlay, in logical pixels; none without an overlay or its
// geometry.
std::optional<shell::LogicalPoint> floating_settings_position(const shell::Shell& shell);

// The commands `set_floating_window_visible` and `set_floating_settings_window_visible`.
Result<bool> set_floating_window_visible(shell::Shell& shell, bool visible);
Result<bool> set_floating_settings_window_visible(shell::Shell& shell, bool visible);

}  // namespace quellmora::shell
