#pragma once
// The command line: every option the program takes, in one table. Parsing is pure, so the table
// is tested without starting anything.
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quellmora::shell {

struct LaunchOptions {
  bool hidden = false;  // start with the main window hidden (the session's autostart)
  std::string connect;  // a sensor's name or address to connect to at start; empty: none
};

// The program ends before starting: it printed help or its version, or the line was wrong.
struct LaunchExit {
  int status = 0;
  std::string text;  // for standard output when status is 0, standard error otherwise
};

// `arguments` excludes the program's own name.
std::variant<LaunchOptions, LaunchExit> parse_launch_options(
    const std::vector<std::string_view>& arguments, std::string_view version);

}  // namespace quellmora::shell
