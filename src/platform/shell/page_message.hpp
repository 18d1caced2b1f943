#pragma once
// A page's message to the shell, {"cmd": name, "args": {...}} as JSON text, read into a call.
#include <string>
#include <string_view>

#include "platform/shell/shell.hpp"

namespace quellmora::shell {

// Deepest nesting of arrays and objects that an argument may have. A page cannot hand the shell,
// nor through events every other page, a value that takes a parser's whole stack.
inline constexpr int kMostArgumentDepth = 64;

// Whether arrays and objects nest deeper than `limit` levels in `value` (a scalar is level 0).
bool nests_deeper_than(const Json& value, int limit);

// The call a message stands for; an error text for the page when it is not one.
Result<CommandCall> parse_page_message(std::string_view text, std::string window_label);

}  // namespace quellmora::shell
