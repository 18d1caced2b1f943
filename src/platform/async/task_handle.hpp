#pragma once
// Spawning background tasks that can be cancelled without waiting for them.
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <memory>

#include "platform/async/stop_gate.hpp"
#include "platform/async/task.hpp"

namespace quellmora::async {

// Writes an escaped exception of a background task to standard error.
void report_task_failure(std::exception_ptr error);

// A handle to a running task. Copies refer to the same task; dropping a handle does not stop
// the task, only cancel() does. The task stops at its next wait; when it was spawned with a gate,
// cancel() also closes the gate, so none of the task's gated steps runs after cancel() returns.
// Never cancel while holding a lock that a gated step takes.
class TaskHandle {
 public:
  TaskHandle() = default;

  void cancel() const {
    if (!state_) return;
    if (state_->gate) state_->gate->close();
    asio::post(state_->strand,
               [state = state_] { state->signal.emit(asio::cancellation_type::terminal); });
  }

  // Copies of one handle are equal.
  bool operator==(const TaskHandle& other) const { return state_ == other.state_; }

  // Runs the task that `make_task()` returns on its own strand of `executor`. The callable is
  // kept alive inside the task, so a lambda's captures stay valid for the task's whole life.
  template <class MakeTask>
  static TaskHandle spawn(Executor executor, MakeTask&& make_task, StopGatePtr gate = nullptr) {
    TaskHandle handle;
    handle.state_ = std::make_shared<State>(asio::make_strand(executor), std::move(gate));
    // The completion handler keeps the signal alive for as long as the task can use its slot.
    auto& signal = handle.state_->signal;
    asio::co_spawn(handle.state_->strand, std::forward<MakeTask>(make_task),
                   asio::bind_cancellation_slot(signal.slot(),
                                                [keep = handle.state_](std::exception_ptr error) {
                                                  report_task_failure(error);
                                                }));
    return handle;
  }

 private:
  struct State {
    State(asio::strand<Executor> s, StopGatePtr g) : strand(std::move(s)), gate(std::move(g)) {}
    asio::strand<Executor> strand;
    StopGatePtr gate;
    asio::cancellation_signal signal;
  };
  std::shared_ptr<State> state_;
};

// Starts a task nobody waits for and nobody can cancel.
template <class MakeTask>
void spawn_detached(Executor executor, MakeTask&& make_task) {
  asio::co_spawn(asio::make_strand(executor), std::forward<MakeTask>(make_task),
                 [](std::exception_ptr error) { report_task_failure(error); });
}

}  // namespace quellmora::async
