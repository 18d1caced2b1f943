#include "platform/shell/gtk/panel_item.hpp"

#include <optional>

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "platform/shell/gtk/label_icon.hpp"

namespace quellmora::shell::gtk {
namespace {

// Reserves room in the panel for three digits, so the label does not jump as the value changes.
constexpr const char* kLabelGuide = "♥ 000";

using MenuClick = std::function<void(const std::string& menu_id)>;

struct EntryClick {
  std::string id;
  MenuClick on_click;
};

void on_entry_activated(GtkMenuItem*, gpointer data) {
  const auto* click = static_cast<const EntryClick*>(data);
  click->on_click(click->id);
}

void free_entry_click(gpointer data, GClosure*) {
  delete static_cast<EntryClick*>(data);
}

// A plain menu of the entries, in order; each activation reports the entry's identifier.
GtkWidget* build_menu(const std::vector<MenuEntry>& entries, const MenuClick& on_click) {
  GtkWidget* menu = gtk_menu_new();
  for (const auto& entry : entries) {
    GtkWidget* item = gtk_menu_item_new_with_label(entry.text.c_str());
    g_signal_connect_data(item, "activate", G_CALLBACK(on_entry_activated),
                          new EntryClick{entry.id, on_click}, free_entry_click, GConnectFlags{});
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_widget_show_all(menu);
  return menu;
}

// The label carries the text where the panel shows labels (XAyatanaLabel); the icon carries the
// same text for panels that show only icons, and the title (with the icon's description) the
// tooltip.
class AyatanaPanelItem : public PanelItem {
 public:
  AyatanaPanelItem(AppIndicator* indicator, GtkWidget* menu, std::optional<LabelIcons> icons)
      : indicator_(indicator), menu_(g_object_ref_sink(menu)), icons_(std::move(icons)) {}

  ~AyatanaPanelItem() override {
    g_object_unref(indicator_);
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }

  AyatanaPanelItem(const AyatanaPanelItem&) = delete;
  AyatanaPanelItem& operator=(const AyatanaPanelItem&) = delete;

  Status set_title(const std::string& title) override { return set_text(title, tooltip_); }
  Status set_tooltip(const std::string& tooltip) override { return set_text(title_, tooltip); }

  // Samples often repeat the value: an unchanged text sends nothing over the bus. A new value
  // changes the icon once for both its picture and its description, since a panel loads the icon
  // again on every change.
  Status set_text(const std::string& title, const std::string& tooltip) override {
    const bool new_tooltip = tooltip != tooltip_;
    const bool new_title = title != title_;
    if (new_tooltip) {
      tooltip_ = tooltip;
      app_indicator_set_title(indicator_, tooltip.c_str());
    }
    Status drawn;
    if (new_title) {
      app_indicator_set_label(indicator_, title.c_str(), kLabelGuide);
      if (icons_) {  // otherwise the label alone carries the text
        if (auto icon = icons_->icon_for(title))
          icon_path_ = *icon;
        else
          drawn = failure(icon.error());
      }
      if (drawn) title_ = title;
    }
    if ((new_tooltip || (new_title && drawn)) && !icon_path_.empty())
      app_indicator_set_icon_full(indicator_, icon_path_.c_str(), tooltip_.c_str());
    return drawn;
  }

  Status set_visible(bool visible) override {
    app_indicator_set_status(indicator_,
                             visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
    return {};
  }

  void attach_menu() { app_indicator_set_menu(indicator_, GTK_MENU(menu_)); }

 private:
  AppIndicator* indicator_;
  GtkWidget* menu_;
  std::optional<LabelIcons> icons_;
  std::string icon_path_;
  std::string title_;
  std::string tooltip_;
};

}  // namespace

Result<PanelItemPtr> make_panel_item(
    const PanelItemOptions& options,
    std::function<void(const std::string& menu_id)> on_menu_click) {
  // Icons drawn with the text are a help for icon-only panels, not a condition for starting: if
  // they cannot be written, the item keeps a themed icon and its label.
  std::optional<LabelIcons> icons;
  std::string first_icon = options.icon_name.empty() ? "emblem-favorite" : options.icon_name;
  if (auto directory = label_icon_directory()) {
    remove_leftover_icons(*directory);
    icons.emplace(*directory);
    if (auto drawn = icons->icon_for(options.title))
      first_icon = *drawn;
    else
      icons.reset();
  }

  // Without a StatusNotifierWatcher on the bus the indicator falls back to a tray icon by itself.
  AppIndicator* indicator = app_indicator_new(options.id.c_str(), first_icon.c_str(),
                                              APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!indicator) return failure("cannot create the status item " + options.id);

  auto item = std::make_shared<AyatanaPanelItem>(indicator, build_menu(options.menu, on_menu_click),
                                                 std::move(icons));
  (void)item->set_text(options.title, options.tooltip);
  item->attach_menu();
  (void)item->set_visible(true);
  return item;
}

}  // namespace quellmora::shell::gtk
