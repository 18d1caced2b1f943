#include "lib/dispatcher.hpp"

#include <cstdio>

#include "ble/connection_commands.hpp"
#include "ble/device_info.hpp"
#include "ble/scan_commands.hpp"
#include "lib/command_table.hpp"
#include "lib/output_commands.hpp"
#include "lib/shell_app_handle.hpp"
#include "lib/start_connection_commands.hpp"
#include "shell/desktop_state.hpp"
#include "shell/floating_windows.hpp"
#include "shell/remembered_visibility.hpp"
#include "shell/tray.hpp"

namespace quellmora::app {
namespace {

using shell::Json;

std::string json_type_name(const Json& value) {
  if (value.is_null()) return "null";
  if (value.is_boolean()) return "boolean " + value.dump();
  if (value.is_number()) return "number " + value.dump();
  if (value.is_string()) return "string " + value.dump();
  if (value.is_array()) return "array";
  return "map";
}

Result<Json> from_result(Result<bool> outcome) {
  if (!outcome) return failure(outcome.error());
  return Json(*outcome);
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

  void send(const Result<Json>& outcome) {
    auto reply = std::exchange(reply_, nullptr);
    reply(outcome);
  }

 private:
  std::string name_;
  shell::Reply reply_;
};

// A switch the user set is remembered once it took effect.
Result<Json> remembered(Result<bool> visible, RememberedVisibility* memory,
                        void (RememberedVisibility::*remember)(bool)) {
  if (visible && memory) (memory->*remember)(*visible);
  return from_result(visible);
}

Result<Json> run_on_main_thread(shell::Shell& shell, StartConnection* start,
                                RememberedVisibility* memory, const std::string& name,
                                const Json& args) {
  if (is_start_connection_command(name)) {
    if (!start) return failure("command " + name + " not found");
    return run_start_connection_command(*start, name, args);
  }
  if (name == "frontend_debug_log") {
    frontend_debug_log(args["message"].get<std::string>());
    return Json(nullptr);
  }
  if (name == "get_desktop_state") return desktop_state(shell);
  if (name == "set_autostart_enabled")
    return set_autostart_enabled(shell, args["enabled"].get<bool>());
  bool visible = args["visible"].get<bool>();
  if (name == "set_heart_rate_tray_visible")
    return remembered(set_heart_rate_tray_visible(shell, visible), memory,
                      &RememberedVisibility::remember_panel_item);
  if (name == "set_floating_window_visible")
    return remembered(set_floating_window_visible(shell, visible), memory,
                      &RememberedVisibility::remember_overlay);
  return from_result(set_floating_settings_window_visible(shell, visible));
}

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

// The outputs' commands wait for the outputs' thread, so they run here rather than on the main
// thread; without outputs they fail like an unknown command.
ble::Task<Result<Json>> output_body(outputs::OutputsPtr outputs, std::string name, Json args) {
  if (!outputs) co_return failure("command " + name + " not found");
  co_return run_output_command(*outputs, name, args);
}

ble::Task<Result<Json>> async_body(ble::AppHandlePtr app, ble::BleRuntimePtr runtime,
                                   outputs::OutputsPtr outputs, const std::string& name,
                                   const Json& args) {
  if (is_output_command(name)) return output_body(std::move(outputs), name, args);
  auto text = [&](const char* key) { return args[key].get<std::string>(); };
  if (name == "start_scan") return ble::start_scan(app, runtime);
  if (name == "stop_scan") return ble::stop_scan(runtime);
  if (name == "get_devices") return ble::get_devices(runtime);
  if (name == "connect_device") return ble::connect_device(app, runtime, text("deviceId"));
  if (name == "disconnect_device") return ble::disconnect_device(app, runtime);
  if (name == "get_latest_heart_rate") return ble::get_latest_heart_rate(runtime);
  if (name == "read_battery") return ble::read_battery(runtime, text("deviceId"));
  return ble::read_device_info(runtime, text("deviceId"));
}

}  // namespace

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
  if (!spec) {
    reply(failure("command " + call.name + " not found"));
    return;
  }
  auto args = decode_arguments(call.name, call.args);
  if (!args) {
    reply(failure(args.error()));
    return;
  }
  if (spec->runs == Runs::kMainThread) {
    std::exception_ptr thrown;
    try {
      reply(run_on_main_thread(shell, start_.get(), memory_.get(), call.name, *args));
    } catch (...) {
      thrown = std::current_exception();
    }
    if (thrown) reply(thrown_failure(call.name, thrown));
    return;
  }
  run_async(shell, call.name, std::move(*args), std::move(reply));
}

void Dispatcher::run_async(shell::Shell& shell, const std::string& name, Json args,
                           shell::Reply reply) const {
  auto once = std::make_shared<ReplyOnce>(name, std::move(reply));
  async::spawn_detached(runtime_->executor(),
                        [app = app_->for_shell(shell), runtime = runtime_, outputs = outputs_, name,
                         args = std::move(args), once = std::move(once)]() -> async::Task<void> {
                          Result<Json> outcome = failure("command " + name + " failed");
                          std::exception_ptr thrown;
                          try {
                            outcome = co_await async_body(app, runtime, outputs, name, args);
                          } catch (...) {
                            thrown = std::current_exception();
                          }
                          if (thrown) outcome = thrown_failure(name, thrown);
                          // Records the pages ask for (names, battery) reach the outputs too.
                          if (outcome && outputs) outputs->on_record(name, *outcome);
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
