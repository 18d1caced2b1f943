#include "session/operation.hpp"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/co_spawn.hpp>

#include "platform/async/task_handle.hpp"

namespace quellmora::session {

bool Scope::apply(const std::function<void(State&)>& step) const {
  if (*cancelled_) return false;
  tools_.owner->change(step);
  return true;
}

Operation& Operation::operator=(Operation&& other) noexcept {
  if (this != &other) {
    cancel();
    state_ = std::move(other.state_);
    kind_ = other.kind_;
  }
  return *this;
}

Operation Operation::start(const Strand& strand, Kind kind, Scope::Tools tools,
                           std::function<Task<void>(Scope)> run) {
  Operation operation;
  operation.kind_ = kind;
  operation.state_ = std::make_shared<Cancellation>();
  Scope scope(tools, operation.state_->cancelled);
  // The completion handler keeps the signal alive for as long as the task can use its slot.
  asio::co_spawn(strand, run(std::move(scope)),
                 asio::bind_cancellation_slot(operation.state_->signal.slot(),
                                              [keep = operation.state_](std::exception_ptr error) {
                                                async::report_task_failure(error);
                                              }));
  return operation;
}

// On the strand the task runs on: at this point the task waits, so the flag holds before it can
// take another step, and the emitted cancellation makes its next wait throw.
void Operation::cancel() {
  if (!state_) return;
  auto state = std::exchange(state_, nullptr);
  *state->cancelled = true;
  state->signal.emit(asio::cancellation_type::terminal);
}

}  // namespace quellmora::session
