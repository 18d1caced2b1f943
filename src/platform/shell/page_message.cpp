/*
 * Turns untrusted JSON text into a command call, or into an error text when the shape or the
 * nesting is wrong.
 */
#include "platform/shell/page_message.hpp"

namespace quellmora::shell {

// With limit 1, [1] passes and [[1]] does not; recursion stops at the limit, however deep the
// value goes.
bool nests_deeper_than(const Json& value, int limit) {
  if (!value.is_structured()) return false;
  if (limit <= 0) return true;
  for (const auto& item : value)
    if (nests_deeper_than(item, limit - 1)) return true;
  return false;
}

Result<CommandCall> parse_page_message(std::string_view text, std::string window_label) {
  // Exceptions are off, so broken text yields a discarded value that fails the object test.
  Json parsed = Json::parse(text, nullptr, false);
  if (!parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string())
    return failure("malformed command message");
  CommandCall call{parsed["cmd"].get<std::string>(), Json::object(), std::move(window_label)};
  if (auto args = parsed.find("args"); args != parsed.end() && args->is_object())
    call.args = std::move(*args);
  for (const auto& [key, value] : call.args.items())
    if (nests_deeper_than(value, kMostArgumentDepth))
      return failure("invalid args `" + key + "` for command `" + call.name +
                     "`: nested deeper than " + std::to_string(kMostArgumentDepth) + " levels");
  return call;
}

}  // namespace quellmora::shell
