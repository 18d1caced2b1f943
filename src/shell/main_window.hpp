#pragma once
// The main window after start-up: closing only hides it, and these bring it back.
#include "platform/shell/shell.hpp"

namespace quellmora::shell {

// Shows, un-minimizes and focuses the main window ("显示主界面", a second launch).
void show_main_window(shell::Shell& shell);

// A hidden start must not lock the user out: with no panel to bring it back from, the main
// window is shown after all.
void reveal_main_window_without_panel_host(shell::Shell& shell);

}  // namespace quellmora::shell
