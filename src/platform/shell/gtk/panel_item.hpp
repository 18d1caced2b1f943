#pragma once
// The panel item on Ayatana AppIndicator (StatusNotifierItem).
#include <functional>
#include <string>

#include "platform/shell/shell.hpp"

namespace quellmora::shell::gtk {

// Creates the item with its menu; `on_menu_click` receives the identifier of a clicked entry.
Result<PanelItemPtr> make_panel_item(const PanelItemOptions& options,
                                     std::function<void(const std::string& menu_id)> on_menu_click);

}  // namespace quellmora::shell::gtk
