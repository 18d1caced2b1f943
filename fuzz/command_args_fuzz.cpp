// A page's message to the shell, then the argument decoding of every command.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "lib/command_table.hpp"
#include "lib/dispatcher.hpp"
#include "platform/shell/page_message.hpp"

using namespace quellmora;

namespace {

// Turns the input into a page message and, if it parses, tries its arguments on every command in
// the table, not just the one it names. Each decoding must either fail with an error text or yield
// the arguments the command's spec lists, unchanged. Last, a text argument called "message" goes
// through the log line formatter, whose output is checked byte by byte.
void check_decoding(const app::CommandSpec& spec, const shell::Json& args) {
  auto decoded = app::decode_arguments(spec.name, args);
  if (!decoded) {
    FUZZ_CHECK(!decoded.error().empty());
    return;
  }
  // Exactly the arguments the command takes, each of its type.
  FUZZ_CHECK(decoded->size() == spec.args.size());
  // With the sizes equal, finding each listed key with its type also rules out extra arguments.
  for (const auto& arg : spec.args) {
    const auto& value = (*decoded)[arg.key];
    switch (arg.type) {
      case app::ArgType::kText:
        FUZZ_CHECK(value.is_string());
        break;
      case app::ArgType::kBoolean:
        FUZZ_CHECK(value.is_boolean());
        break;
      case app::ArgType::kObject:
        FUZZ_CHECK(value.is_object());
        break;
    }
    FUZZ_CHECK(value == args[arg.key]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto call = shell::parse_page_message(text, "main");
  if (!call) return 0;
  FUZZ_CHECK(call->args.is_object());
  for (const auto& [key, value] : call->args.items())
    FUZZ_CHECK(!shell::nests_deeper_than(value, shell::kMostArgumentDepth));
  // Decoding may refuse arguments only for a command in the table; a name that is not there must
  // decode without error.
  FUZZ_CHECK(app::decode_arguments(call->name, call->args).has_value() ||
             app::find_command(call->name));
  for (const auto& spec : app::command_table()) check_decoding(spec, call->args);
  // The log line of whatever message a page sends is one line of printable text.
  if (auto message = call->args.find("message");
      message != call->args.end() && message->is_string()) {
    auto line = app::debug_log_line(message->get<std::string>());
    FUZZ_CHECK(!line.empty() && line.back() == '\n');
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
      auto byte = static_cast<unsigned char>(line[i]);
      auto next = static_cast<unsigned char>(line[i + 1]);
      FUZZ_CHECK(byte >= 0x20 && byte != 0x7f);
      // UTF-8 writes the control characters U+0080 to U+009F as C2 80 to C2 9F, so U+0085, C2 85,
      // would fail here.
      FUZZ_CHECK(!(byte == 0xc2 && next >= 0x80 && next <= 0x9f));
    }
  }
  return 0;
}
