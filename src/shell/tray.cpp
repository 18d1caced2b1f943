/*
 * Creates the item, rewrites its text and visibility, and acts on its menu. After creation each
 * function finds the item again by kHeartRateTrayId, so no handle is stored here. Text updates
 * pass over a missing item, whereas a visibility change reports it as an error. The hide entry and
 * the command end in the same visibility function, so pages are told either way.
 */
#include "shell/tray.hpp"

#include "events/event_names.hpp"
#include "shell/app_config.hpp"
#include "shell/main_window.hpp"

namespace quellmora::app {
namespace {

constexpr const char* kIdleTitle = "♥ --";
constexpr const char* kIdleTooltip = "未连接心率设备";
constexpr const char* kWaitingTooltip = "等待心率数据";

// Both changes are attempted; the item may fail one and still take the other.
void write_tray_text(shell::Shell& shell, const std::string& title, const std::string& tooltip) {
  auto item = shell.find_status_item(kHeartRateTrayId);
  if (!item) return;
  (void)item->set_title(title);
  (void)item->set_tooltip(tooltip);
}

}  // namespace

// Title and tooltip are the idle ones, so a new item reads as idle before any update. The menu
// identifiers are those handle_menu_click compares with.
shell::StatusItemOptions heart_rate_tray_options() {
  return {.id = kHeartRateTrayId,
          .icon_name = app_identity().application_id + "-symbolic",
          .title = kIdleTitle,
          .tooltip = kIdleTooltip,
          .menu = {{kTrayShowMainId, "显示主界面"},
                   {kTrayHideHeartRateId, "关闭菜单栏显示"},
                   {kTrayQuitId, "退出"}}};
}

Status create_heart_rate_tray(shell::Shell& shell) {
  auto item = shell.create_status_item(heart_rate_tray_options());
  if (!item) return failure(item.error());
  return {};
}

// A bpm of 72 gives the title "♥ 72" and the tooltip "心率 72 bpm"; 0 is printed as a number, not
// turned into the idle text.
void update_heart_rate_tray_bpm(shell::Shell& shell, std::uint16_t bpm) {
  const auto number = std::to_string(bpm);
  write_tray_text(shell, "♥ " + number, "心率 " + number + " bpm");
}

void update_heart_rate_tray_idle(shell::Shell& shell) {
  write_tray_text(shell, kIdleTitle, kIdleTooltip);
}

void update_heart_rate_tray_waiting(shell::Shell& shell) {
  write_tray_text(shell, kIdleTitle, kWaitingTooltip);
}

Result<bool> set_heart_rate_tray_visibility(shell::Shell& shell, bool visible) {
  auto item = shell.find_status_item(kHeartRateTrayId);
  if (!item) return failure("未找到菜单栏心率显示");
  if (auto changed = item->set_visible(visible); !changed)
    return failure("设置菜单栏显示失败: " + changed.error());
  // Reached only after the item took the change, so pages never hear of a state it refused.
  shell.emit(events::kTrayVisibility, visible);
  return visible;
}

Result<bool> set_heart_rate_tray_visible(shell::Shell& shell, bool visible) {
  return set_heart_rate_tray_visibility(shell, visible);
}

// An unknown identifier does nothing.
void handle_menu_click(shell::Shell& shell, const std::string& id) {
  if (id == kTrayShowMainId) {
    show_main_window(shell);
  } else if (id == kTrayHideHeartRateId) {
    (void)set_heart_rate_tray_visibility(shell, false);
  } else if (id == kTrayQuitId) {
    shell.quit();
  }
}

}  // namespace quellmora::app
