#pragma once
// What the shell needs to know before it starts: identity, the windows it creates at start-up,
// where pages come from and what pages may call of the shell's own facilities.
#include <set>
#include <string>
#include <vector>

#include "platform/shell/shell.hpp"

namespace quellmora::shell {

struct ShellConfig {
  std::string product_name;
  std::string identifier;      // reverse-DNS identifier of the pages' data
  std::string application_id;  // GApplication id, desktop entry and icon name
  std::string version;
  std::string program_name;  // the windows' class as window managers and desktop entries see it
  // When the application runs already, a new launch brings it forward (or only ends).
  bool raise_running_instance = true;
  std::vector<WindowOptions> windows;  // created when the event loop is ready
  // Empty: pages are the embedded ones. Otherwise a development server's address.
  std::string dev_server_url;
  // The shell facilities ("plugin:<area>|<name>") that pages may call.
  std::set<std::string> allowed_facilities;
  // Schemes the URL opener hands to the system ("http", "https", "mailto", "tel").
  std::vector<std::string> opener_schemes;
};

}  // namespace quellmora::shell
