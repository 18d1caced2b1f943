/*
 * Looks a command up in the table, checks that the part it needs is present, decodes its arguments
 * and runs one of three kinds of body. A main-thread body returns its outcome directly, an
 * answering body gets a callback, and the remaining kind becomes a detached coroutine on the run
 * time's executor. The latter two share a reply holder that forwards the first outcome. A failed
 * lookup, a bad argument and a thrown exception all come back as an error text naming the command.
 */
#include "lib/dispatcher.hpp"

#include <cstdio>

#include "lib/command_table.hpp"

namespace quellmora::app {
namespace {

using shell::Json;

// Scalars carry their value into the error text: the number 1 passed for a boolean reads "invalid
// type: number 1, expected a boolean".
std::string json_type_name(const Json& value) {
  if (value.is_null()) return "null";
  if (value.is_boolean()) return "boolean " + value.dump();
  if (value.is_number()) return "number " + value.dump();
  if (value.is_string()) return "string " + value.dump();
  if (value.is_array()) return "array";
  return "map";
}

// A body that throws still answers: the page's promise must not wait forever.
Result<Json> thrown_failure(const std::string& name, std::exception_ptr thrown) {
  try {
    std::rethrow_exception(thrown);
  } catch (const std::exception& e) {
    return failure("command " + name + " failed: " + e.what());
  } catch (...) {
    return failure("command " + name + " failed");
  }
}

// Replies exactly once: with the outcome, or, when the task is dropped before it has one (the
// run time stopping), with that news.
class ReplyOnce {
 public:
  ReplyOnce(std::string name, shell::Reply reply)
      : name_(std::move(name)), reply_(std::move(reply)) {}
  ReplyOnce(const ReplyOnce&) = delete;
  ReplyOnce& operator=(const ReplyOnce&) = delete;
  ~ReplyOnce() {
    if (reply_) reply_(failure("command " + name_ + " was cancelled"));
  }

  // Later outcomes are dropped: the first one was the answer.
  void send(const Result<Json>& outcome) {
    // Emptying reply_ before the call makes a second send, even one made from inside the reply,
    // find nothing, and keeps the destructor silent.
    if (auto reply = std::exchange(reply_, nullptr)) reply(outcome);
  }

 private:
  std::string name_;
  shell::Reply reply_;
};

const char* expected_type(ArgType type) {
  switch (type) {
    case ArgType::kText:
      return "a string";
    case ArgType::kBoolean:
      return "a boolean";
    case ArgType::kObject:
      return "a map";
  }
  return "a value";
}

bool has_type(const Json& value, ArgType type) {
  switch (type) {
    case ArgType::kText:
      return value.is_string();
    case ArgType::kBoolean:
      return value.is_boolean();
    case ArgType::kObject:
      return value.is_object();
  }
  return false;
}

}  // namespace

// Only the keys the command declares are copied, so extra ones never reach the body, and an
// unknown command yields an empty object. The first bad argument ends the loop; a key present with
// null counts as a wrong type, not as missing.
Result<Json> decode_arguments(std::string_view command, const Json& args) {
  const CommandSpec* spec = find_command(command);
  Json decoded = Json::object();
  if (!spec) return decoded;
  for (const auto& arg : spec->args) {
    std::string prefix =
        "invalid args `" + std::string(arg.key) + "` for command `" + std::string(command) + "`: ";
    if (!args.is_object() || !args.contains(arg.key))
      return failure(prefix + "command " + std::string(command) + " missing required key " +
                     arg.key);
    const Json& value = args[arg.key];
    if (!has_type(value, arg.type))
      return failure(prefix + "invalid type: " + json_type_name(value) + ", expected " +
                     expected_type(arg.type));
    decoded[arg.key] = value;
  }
  return decoded;
}

void Dispatcher::operator()(shell::Shell& shell, shell::CommandCall call,
                            shell::Reply reply) const {
  const CommandSpec* spec = find_command(call.name);
  // An absent part gets the same answer as an unknown name, so a body that declares its need may
  // use that part's pointer unchecked. No case covers memory_, which can still be null in a body.
  if (!spec || !assembled_with(spec->needs)) {
    reply(failure("command " + call.name + " not found"));
    return;
  }
  auto args = decode_arguments(call.name, call.args);
  if (!args) {
    reply(failure(args.error()));
    return;
  }
  MainThreadContext context{spec->name, shell, start_.get(), memory_.get(), session_.get()};
  if (auto* body = std::get_if<MainThreadBody>(&spec->body)) {
    std::exception_ptr thrown;
    try {
      reply((*body)(context, *args));
    } catch (...) {
      thrown = std::current_exception();
    }
    if (thrown) reply(thrown_failure(call.name, thrown));
    return;
  }
  if (auto* body = std::get_if<AnsweringBody>(&spec->body)) {
    // Shared because the callback can be copied and outlive this call. If the body throws after
    // answering, the failure below is dropped; if the last copy goes unanswered, the destructor
    // replies.
    auto once = std::make_shared<ReplyOnce>(call.name, std::move(reply));
    try {
      (*body)(context, *args, [once](Result<Json> outcome) { once->send(outcome); });
    } catch (...) {
      once->send(thrown_failure(call.name, std::current_exception()));
    }
    return;
  }
  run_async(*spec, std::move(*args), std::move(reply));
}

bool Dispatcher::assembled_with(Part part) const {
  switch (part) {
    case Part::kNone:
      return true;
    case Part::kOutputs:
      return outputs_ != nullptr;
    case Part::kStartConnection:
      return start_ != nullptr;
    case Part::kSession:
      return session_ != nullptr;
  }
  return false;
}

void Dispatcher::run_async(const CommandSpec& spec, Json args, shell::Reply reply) const {
  std::string name = spec.name;
  auto once = std::make_shared<ReplyOnce>(name, std::move(reply));
  // The task owns copies of the body, the name and the outputs pointer, so it does not depend on
  // the caller's references once this returns.
  async::spawn_detached(
      runtime_->executor(),
      [context = AsyncContext{spec.name, outputs_}, body = std::get<AsyncBody>(spec.body), name,
       args = std::move(args), once = std::move(once)]() -> async::Task<void> {
        Result<Json> outcome = failure("command " + name + " failed");
        std::exception_ptr thrown;
        try {
          outcome = co_await body(context, args);
        } catch (...) {
          thrown = std::current_exception();
        }
        if (thrown) outcome = thrown_failure(name, thrown);
        once->send(std::move(outcome));
      });
}

std::string debug_log_line(std::string_view message) {
  std::string line = "[frontend-debug] ";
  line.reserve(line.size() + message.size() + 1);
  char escape[8];
  for (std::size_t i = 0; i < message.size(); ++i) {
    auto byte = static_cast<unsigned char>(message[i]);
    auto next = i + 1 < message.size() ? static_cast<unsigned char>(message[i + 1]) : 0;
    if (byte < 0x20 || byte == 0x7f) {
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      line += escape;
    } else if (byte == 0xc2 && next >= 0x80 && next <= 0x9f) {  // U+0080 to U+009F in UTF-8
      std::snprintf(escape, sizeof escape, "\\u%04x", next);
      line += escape;
      ++i;
    } else {
      line += static_cast<char>(byte);
    }
  }
  line += '\n';
  return line;
}

void frontend_debug_log(const std::string& message) {
  std::string line = debug_log_line(message);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace quellmora::app
