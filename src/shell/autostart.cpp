#include "shell/autostart.hpp"

#include <fstream>
#include <string_view>

#include "settings/atomic_file.hpp"

namespace quellmora::shell {
namespace {

constexpr std::string_view kPlainCharacters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._+-,:@";

// Inside double quotes these four take a backslash.
bool needs_backslash(char c) {
  return c == '"' || c == '`' || c == '$' || c == '\\';
}

bool hidden_line(const std::string& line) {
  std::string compact;
  for (char c : line)
    if (c != ' ' && c != '\t') compact += c;
  return compact == "Hidden=true";
}

}  // namespace

std::filesystem::path autostart_entry_path(const std::string& config_dir,
                                           const std::string& application_id) {
  return std::filesystem::path(config_dir) / "autostart" / (application_id + ".desktop");
}

std::string exec_argument(const std::string& argument) {
  std::string quoted;
  bool plain = !argument.empty();
  for (char c : argument) {
    if (kPlainCharacters.find(c) == std::string_view::npos) plain = false;
    if (c == '%') {
      quoted += "%%";  // a field code otherwise
      continue;
    }
    if (needs_backslash(c)) quoted += '\\';
    quoted += c;
  }
  if (plain) return argument;
  // The entry's string escapes come on top of the Exec quoting: each backslash is written twice.
  std::string escaped;
  for (char c : quoted) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return "\"" + escaped + "\"";
}

std::string autostart_entry_text(const AutostartEntry& entry) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         entry.name +
         "\n"
         "Exec=" +
         exec_argument(entry.program_path) +
         " --hidden\n"
         "Icon=" +
         entry.icon +
         "\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool autostart_enabled(const std::filesystem::path& path) {
  std::ifstream file(path);
  if (!file) return false;
  for (std::string line; std::getline(file, line);)
    if (hidden_line(line)) return false;
  return true;
}

Status set_autostart(const std::filesystem::path& path, const AutostartEntry& entry, bool enabled) {
  if (!enabled) {
    std::error_code error;
    std::filesystem::remove(path, error);  // an entry that is not there is off already
    if (error) return failure("cannot remove " + path.string() + ": " + error.message());
    return {};
  }
  // Written only when the switch changes, so it can afford to survive a crash.
  return settings::write_file_atomically(path, autostart_entry_text(entry),
                                         {.new_file_mode = 0644, .durable = true});
}

}  // namespace quellmora::shell
