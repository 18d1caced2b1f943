#pragma once
// The panel heart-rate item: "♥ --" while idle or while a linked sensor sends no data, "♥ 72"
// while a sensor is live, with a three-entry menu: show the main window, hide the item, quit. The
// shell keeps the item; nothing here keeps a
// copy of its title or visibility.
#include <cstdint>
#include <string>

#include "events/event_names.hpp"
#include "platform/result.hpp"
#include "platform/shell/shell.hpp"

namespace quellmora::app {

inline constexpr const char* kHeartRateTrayId = "heart-rate-status";
inline constexpr const char* kTrayShowMainId = "tray-show-main";
inline constexpr const char* kTrayHideHeartRateId = "tray-hide-heart-rate";
inline constexpr const char* kTrayQuitId = "tray-quit";

shell::StatusItemOptions heart_rate_tray_options();

// Main thread; part of the setup step.
Status create_heart_rate_tray(shell::Shell& shell);

// Main thread. A missing item is no error, and a failed title or tooltip change is ignored.
void update_heart_rate_tray_bpm(shell::Shell& shell, std::uint16_t bpm);
void update_heart_rate_tray_idle(shell::Shell& shell);
void update_heart_rate_tray_waiting(shell::Shell& shell);

// Main thread. Shows or hides the item and tells every page through "tray://visibility".
Result<bool> set_heart_rate_tray_visibility(shell::Shell& shell, bool visible);

// The command `set_heart_rate_tray_visible`: replies with the requested value or the error text.
Result<bool> set_heart_rate_tray_visible(shell::Shell& shell, bool visible);

// The application's menu handler, for every clicked entry by its identifier.
void handle_menu_click(shell::Shell& shell, const std::string& id);

}  // namespace quellmora::app
