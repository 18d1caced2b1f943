#include "shell/app_config.hpp"

#include <map>

namespace quellmora::shell {
namespace {

#ifndef QUELLMORA_DEV_SERVER
#define QUELLMORA_DEV_SERVER ""
#endif
#ifndef QUELLMORA_VERSION
#error "QUELLMORA_VERSION comes from the VERSION file through the build"
#endif

// Each permission set the pages hold and the shell facilities it grants. Sets that grant only
// facilities this shell does not offer are listed for completeness and grant nothing callable.
const std::map<std::string, std::vector<std::string>>& permission_sets() {
  static const std::map<std::string, std::vector<std::string>> sets = {
      {"core:path:default", {}},
      {"core:event:default",
       {"plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit",
        "plugin:event|emit_to"}},
      {"core:window:default",
       {"plugin:window|get_all_windows", "plugin:window|scale_factor",
        "plugin:window|inner_position", "plugin:window|outer_position", "plugin:window|inner_size",
        "plugin:window|outer_size", "plugin:window|is_visible", "plugin:window|title",
        "plugin:window|current_monitor", "plugin:window|theme"}},
      {"core:webview:default", {"plugin:webview|get_all_webviews"}},
      {"core:app:default",
       {"plugin:app|version", "plugin:app|name", "plugin:app|identifier", "plugin:app|app_show",
        "plugin:app|app_hide"}},
      {"core:image:default", {}},
      {"core:resources:default", {"plugin:resources|close"}},
      {"core:menu:default", {}},
      {"core:tray:default", {}},
      {"core:app:allow-set-app-theme", {"plugin:app|set_app_theme"}},
      {"core:window:allow-start-dragging", {"plugin:window|start_dragging"}},
      {"opener:allow-open-url", {"plugin:opener|open_url"}},
      {"opener:allow-reveal-item-in-dir", {"plugin:opener|reveal_item_in_dir"}},
      {"opener:allow-default-urls", {}},
  };
  return sets;
}

}  // namespace

const AppIdentity& app_identity() {
  static const AppIdentity identity{
      .product_name = "Quellmora桌面版",
      .version = QUELLMORA_VERSION,
      // Names the folder of the pages' stored data (overlay style, appearance): it stays as it
      // is when the application id changes, or an upgrade would lose what the user set.
      .bundle_identifier = "com.quellmora.desktop",
      .application_id = "app.quellmora.Desktop",
      .package_name = "quellmora-desktop",
      .description = "Desktop BLE heart rate monitor for quellmora",
      .icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                "icons/icon.ico"},
  };
  return identity;
}

shell::WindowOptions main_window_options(const std::string& dev_server_url, bool visible) {
  shell::WindowOptions window;
  window.label = kMainWindowLabel;
  window.title = app_identity().product_name;
  window.url = dev_server_url.empty() ? "app://localhost/index.html" : dev_server_url;
  window.width = 680;
  window.height = 760;
  window.min_width = 560;
  window.min_height = 560;
  window.resizable = false;
  window.decorations = true;
  window.shadow = true;
  window.visible = visible;
  window.focused = visible;
  window.hide_on_close = true;
  return window;
}

std::set<std::string> page_facilities() {
  std::set<std::string> facilities;
  for (const auto& [name, granted] : permission_sets())
    facilities.insert(granted.begin(), granted.end());
  return facilities;
}

Result<AppConfig> build_app_config(const LaunchOptions& launch) {
  AppConfig config;
  config.identity = app_identity();
  config.shell.product_name = config.identity.product_name;
  config.shell.identifier = config.identity.bundle_identifier;
  config.shell.application_id = config.identity.application_id;
  config.shell.version = config.identity.version;
  config.shell.program_name = config.identity.package_name;
  // An autostart launch while the app runs leaves it as it is.
  config.shell.raise_running_instance = !launch.hidden;
  config.shell.dev_server_url = QUELLMORA_DEV_SERVER;
  config.shell.windows.push_back(main_window_options(config.shell.dev_server_url, !launch.hidden));
  config.shell.allowed_facilities = page_facilities();
  config.shell.opener_schemes = {"http", "https", "mailto", "tel"};
  return config;
}

}  // namespace quellmora::shell
