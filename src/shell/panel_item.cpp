/*
 * Creates the panel item, rewrites its title and tooltip, and acts on clicks in its menu. The item
 * is looked up by its id on each change and not kept, so create_heart_rate_panel_item has to come
 * first: without an item, text updates do nothing and a visibility change fails. The menu ids
 * given at creation are the ones handle_menu_click compares.
 */
#include "shell/panel_item.hpp"

#include "events/event_names.hpp"
#include "shell/app_config.hpp"
#include "shell/main_window.hpp"

namespace quellmora::shell {
namespace {

constexpr const char* kIdleTitle = "♥ --";
constexpr const char* kIdleTooltip = "未连接心率设备";
constexpr const char* kWaitingTooltip = "等待心率数据";

// Both changes are attempted; the item may fail one and still take the other.
void write_panel_item_text(shell::Shell& shell, const std::string& title,
                           const std::string& tooltip) {
  auto item = shell.find_panel_item(kHeartRatePanelItemId);
  if (!item) return;
  (void)item->set_text(title, tooltip);
}

}  // namespace

shell::PanelItemOptions heart_rate_panel_item_options() {
  return {.id = kHeartRatePanelItemId,
          .icon_name = app_identity().application_id + "-symbolic",
          .title = kIdleTitle,
          .tooltip = kIdleTooltip,
          .menu = {{kShowMainMenuId, "显示主界面"},
                   {kHideHeartRateMenuId, "关闭菜单栏显示"},
                   {kQuitMenuId, "退出"}}};
}

Status create_heart_rate_panel_item(shell::Shell& shell) {
  auto item = shell.create_panel_item(heart_rate_panel_item_options());
  if (!item) return failure(item.error());
  return {};
}

// A bpm of 72 gives the title "♥ 72" and the tooltip "心率 72 bpm". Zero is written as a number too;
// the idle and waiting functions cover a missing reading.
void update_heart_rate_tray_bpm(shell::Shell& shell, std::uint16_t bpm) {
  const auto number = std::to_string(bpm);
  write_panel_item_text(shell, "♥ " + number, "心率 " + number + " bpm");
}

void update_heart_rate_tray_idle(shell::Shell& shell) {
  write_panel_item_text(shell, kIdleTitle, kIdleTooltip);
}

void update_heart_rate_tray_waiting(shell::Shell& shell) {
  write_panel_item_text(shell, kIdleTitle, kWaitingTooltip);
}

// The pages are told only after the item has taken the change.
Result<bool> set_heart_rate_tray_visibility(shell::Shell& shell, bool visible) {
  auto item = shell.find_panel_item(kHeartRatePanelItemId);
  if (!item) return failure("未找到菜单栏心率显示");
  if (auto changed = item->set_visible(visible); !changed)
    return failure("设置菜单栏显示失败: " + changed.error());
  shell.emit(events::kTrayVisibility, visible);
  return visible;
}

// Hiding takes the same path as set_heart_rate_tray_visibility, so the pages hear of it. A click
// has no reply, so the result is dropped; an unknown id does nothing.
void handle_menu_click(shell::Shell& shell, const std::string& id) {
  if (id == kShowMainMenuId) {
    show_main_window(shell);
  } else if (id == kHideHeartRateMenuId) {
    (void)set_heart_rate_tray_visibility(shell, false);
  } else if (id == kQuitMenuId) {
    shell.quit();
  }
}

}  // namespace quellmora::shell
