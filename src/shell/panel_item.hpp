#pragma once
// The panel heart-rate item: "♥ --" while idle or while a linked sensor sends no data, "♥ 72"
// while a sensor is live, with a three-entry menu: show the main window, hide the item, quit. The
// shell keeps the item; nothing here keeps a copy of its title or visibility.
#include <cstdint>
#include <string>

#include "events/event_names.hpp"
#include "platform/result.hpp"
#include "platform/shell/shell.hpp"

namespace quellmora::shell {

inline constexpr const char* kHeartRatePanelItemId = "heart-rate-status";
inline constexpr const char* kShowMainMenuId = "tray-show-main";
inline constexpr const char* kHideHeartRateMenuId = "tray-hide-heart-rate";
inline constexpr const char* kQuitMenuId = "tray-quit";

shell::PanelItemOptions heart_rate_panel_item_options();

// Main thread; part of the setup step.
Status create_heart_rate_panel_item(shell::Shell& shell);

// Main thread. A missing item is no error, and a failed title or tooltip change is ignored.
void update_heart_rate_tray_bpm(shell::Shell& shell, std::uint16_t bpm);
void update_heart_rate_tray_idle(shell::Shell& shell);
void update_heart_rate_tray_waiting(shell::Shell& shell);

// Main thread. Shows or hides the item and tells every page through "tray://visibility"; the
// body of the command set_heart_rate_tray_visible and of the menu entry that hides the item.
Result<bool> set_heart_rate_tray_visibility(shell::Shell& shell, bool visible);

// The application's menu handler, for every clicked entry by its identifier.
void handle_menu_click(shell::Shell& shell, const std::string& id);

}  // namespace quellmora::shell
