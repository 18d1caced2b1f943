#pragma once
// Hands an address to the system's default application, for the schemes the app allows.
#include <string>
#include <vector>

#include "platform/shell/shell.hpp"

namespace quellmora::shell::gtk {

// Checks the address's scheme against `allowed_schemes`; a refused address fails at once.
Status check_openable_url(const std::string& url, const std::vector<std::string>& allowed_schemes);

// Opens the address asynchronously and replies when the system has taken it (or failed to).
void open_url(const std::string& url, const std::vector<std::string>& allowed_schemes, Reply reply);

}  // namespace quellmora::shell::gtk
