/*
 * Turns the argument list into either the options to start with or an exit status and text.
 * Parsing goes from left to right and stops at the first help request, version request or error,
 * so what follows is not looked at. The help text is built from the same table that parsing uses,
 * so a new entry there is accepted and listed at once; --help and --version are handled outside
 * the table.
 */
#include "shell/launch_options.hpp"

#include <functional>

namespace quellmora::shell {
namespace {

constexpr int kUsageError = 2;

struct OptionSpec {
  std::string_view name;
  std::string_view value_name;  // empty: a switch without a value
  std::string_view help;
  std::function<void(LaunchOptions&, std::string_view value)> apply;
};

const std::vector<OptionSpec>& option_table() {
  static const std::vector<OptionSpec> table = {
      {"--hidden", "", "start with the main window hidden (shown anyway without a panel)",
       [](LaunchOptions& options, std::string_view) { options.hidden = true; }},
      {"--connect", "NAME_OR_ID", "connect to this sensor (its name or identifier) at start",
       [](LaunchOptions& options, std::string_view value) { options.connect = value; }},
  };
  return table;
}

std::string usage_text() {
  std::string text = "Usage: quellmora-desktop [OPTION...]\n\nOptions:\n";
  auto line = [&text](std::string_view names, std::string_view help) {
    std::string left = "  " + std::string(names);
    // Help texts start at column 24, or two spaces after a longer name. "  --hidden" has 10
    // characters and is padded to 24; "  --connect=NAME_OR_ID" has 22, and 22 + 2 is 24 as well.
    left.resize(std::max<std::size_t>(left.size() + 2, 24), ' ');
    text += left + std::string(help) + "\n";
  };
  for (const auto& option : option_table())
    line(option.value_name.empty()
             ? std::string(option.name)
             : std::string(option.name) + "=" + std::string(option.value_name),
         option.help);
  line("--version", "print the version and exit");
  line("--help", "print this help and exit");
  return text;
}

LaunchExit usage_error(const std::string& problem) {
  return {kUsageError, "quellmora-desktop: " + problem + "\n" + usage_text()};
}

const OptionSpec* find_option(std::string_view name) {
  for (const auto& option : option_table())
    if (option.name == name) return &option;
  return nullptr;
}

}  // namespace

std::variant<LaunchOptions, LaunchExit> parse_launch_options(
    const std::vector<std::string_view>& arguments, std::string_view version) {
  LaunchOptions options;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    std::string_view argument = arguments[index];
    if (argument == "--help" || argument == "-h") return LaunchExit{0, usage_text()};
    if (argument == "--version")
      return LaunchExit{0, "quellmora-desktop " + std::string(version) + "\n"};
    auto equals = argument.find('=');
    // Without '=' the position is npos and the whole argument is the name. Only the first '='
    // splits: "--connect=a=b" gives the value "a=b".
    std::string_view name = argument.substr(0, equals);
    const OptionSpec* option = find_option(name);
    if (!option) return usage_error("unknown option " + std::string(argument));
    std::string_view value;
    if (option->value_name.empty()) {
      if (equals != std::string_view::npos)
        return usage_error("option " + std::string(name) + " takes no value");
    } else if (equals != std::string_view::npos) {
      value = argument.substr(equals + 1);
    } else if (index + 1 < arguments.size()) {
      // Advancing the index here keeps the loop from parsing the value as an option.
      value = arguments[++index];
    }
    // Catches both "--connect=" and a "--connect" that ends the line.
    if (!option->value_name.empty() && value.empty())
      return usage_error("option " + std::string(name) + " needs a value");
    option->apply(options, value);
  }
  return options;
}

}  // namespace quellmora::shell
