/*
 * Brings the main window back into sight, on request or because no panel could do it.
 */
#include "shell/main_window.hpp"

#include "shell/app_config.hpp"

namespace quellmora::shell {

void show_main_window(shell::Shell& shell) {
  auto main = shell.find_window(kMainWindowLabel);
  if (!main) return;
  (void)main->show();
  (void)main->unminimize();
  (void)main->set_focus();
}

void reveal_main_window_without_panel_host(shell::Shell& shell) {
  auto main = shell.find_window(kMainWindowLabel);
  if (!main || shell.desktop_support().panel_host) return;
  // A failed visibility query changes nothing: only a definite "not visible" shows the window.
  if (auto visible = main->is_visible(); visible && !*visible) show_main_window(shell);
}

}  // namespace quellmora::shell
