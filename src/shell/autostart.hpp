#pragma once
// Starting with the desktop session: an XDG autostart entry that runs this program hidden. The
// entry itself is the setting, so a user who removes it in the desktop's own tools sees it off.
#include <filesystem>
#include <string>

#include "platform/result.hpp"

namespace quellmora::shell {

struct AutostartEntry {
  std::string name;          // shown by the session's start-up tools
  std::string program_path;  // the program to run, absolute
  std::string icon;          // an icon name
};

// "<config dir>/autostart/<application id>.desktop"
std::filesystem::path autostart_entry_path(const std::string& config_dir,
                                           const std::string& application_id);

// The entry's text; the program runs with `--hidden`.
std::string autostart_entry_text(const AutostartEntry& entry);

// One argument of an Exec line, quoted and escaped as desktop entries need it.
std::string exec_argument(const std::string& argument);

// An entry is on when the file is there and not marked Hidden=true by the session's tools.
bool autostart_enabled(const std::filesystem::path& path);

// Writes the entry or removes it.
Status set_autostart(const std::filesystem::path& path, const AutostartEntry& entry, bool enabled);

}  // namespace quellmora::shell
