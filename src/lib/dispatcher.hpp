#pragma once
// Routes a page's command to its body: argument decoding first, then the body on the main thread
// or as a task on the run time. Every call gets exactly one reply.
#include <functional>

#include "ble/ble_runtime.hpp"
#include "lib/command_table.hpp"
#include "lib/session_wiring.hpp"
#include "outputs/outputs.hpp"
#include "platform/shell/shell.hpp"
#include "shell/remembered_visibility.hpp"
#include "shell/start_connection.hpp"

namespace quellmora::app {

// Decodes the arguments a command takes; the error names the argument, the command and the cause.
Result<shell::Json> decode_arguments(std::string_view command, const shell::Json& args);

class Dispatcher {
 public:
  // Run-time bodies run on `runtime`'s executor; the monitoring commands go to `session`.
  explicit Dispatcher(ble::SharedBleRuntimePtr runtime, outputs::OutputsPtr outputs = nullptr,
                      shell::StartConnectionPtr start = nullptr,
                      shell::RememberedVisibilityPtr memory = nullptr,
                      SessionWiringPtr session = nullptr)
      : runtime_(std::move(runtime)),
        outputs_(std::move(outputs)),
        start_(std::move(start)),
        memory_(std::move(memory)),
        session_(std::move(session)) {}
  void operator()(shell::Shell& shell, shell::CommandCall call, shell::Reply reply) const;

 private:
  bool assembled_with(Part part) const;
  void run_async(const CommandSpec& spec, shell::Json args, shell::Reply reply) const;
  ble::SharedBleRuntimePtr runtime_;
  outputs::OutputsPtr outputs_;
  shell::StartConnectionPtr start_;
  shell::RememberedVisibilityPtr memory_;
  SessionWiringPtr session_;
};

// "[frontend-debug] ", the message and a line break. Control characters (C0, DEL and C1) are
// written as escapes: a device name in the message must not drive the terminal.
std::string debug_log_line(std::string_view message);

// Writes the message's debug log line to standard error.
void frontend_debug_log(const std::string& message);

}  // namespace quellmora::app
