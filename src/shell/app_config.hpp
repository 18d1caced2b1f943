#pragma once
// The application's static configuration, fixed when the program is built.
#include <string>
#include <vector>

#include "platform/result.hpp"
#include "platform/shell/shell_config.hpp"
#include "shell/launch_options.hpp"

namespace quellmora::shell {

struct AppIdentity {
  std::string product_name;
  std::string version;
  std::string bundle_identifier;  // names the pages' data folders
  std::string application_id;     // the desktop's name for the app: bus name, entry, icon
  std::string package_name;
  std::string description;
  std::vector<std::string> icons;
};

struct AppConfig {
  AppIdentity identity;
  shell::ShellConfig shell;
};

inline constexpr const char* kMainWindowLabel = "main";

const AppIdentity& app_identity();
// `visible` false: a hidden start.
shell::WindowOptions main_window_options(const std::string& dev_server_url, bool visible = true);
// The pages' permission sets, expanded to the shell facilities they grant.
std::set<std::string> page_facilities();

// Builds the whole configuration; fails only if the build settings are inconsistent.
Result<AppConfig> build_app_config(const LaunchOptions& launch = {});

}  // namespace quellmora::shell
