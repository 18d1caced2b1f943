#pragma once
// The Bluetooth core's view of the application, over the shell. The session's snapshots go to the
// streaming outputs at once, and every event, with the panel item's changes, to the main thread in
// the order they were made; the caller never waits for the main thread. Heart-rate samples that
// come faster than anyone reads them (above 20 Hz) are paced on the way: one that comes too soon
// waits for its turn and the newest replaces it meanwhile, so pages and panel get at most 20 a
// second, the newest last, while the outputs get every sample. The session's sample deltas are
// paced the same way; its whole snapshots are never dropped.
#include <functional>
#include <memory>
#include <mutex>

#include "ble/app_handle.hpp"
#include "lib/coalescing_queue.hpp"
#include "outputs/outputs.hpp"
#include "platform/async/task.hpp"
#include "platform/shell/shell.hpp"
#include "session/notices.hpp"

namespace quellmora::app {

// Runs `work` at a time from any thread, without blocking the caller.
using RunAt = std::function<void(std::chrono::steady_clock::time_point, std::function<void()>)>;
// On a timer of the run time.
RunAt run_at_on(async::Executor executor);
// Sees every event as it is emitted, on the emitter's thread.
using EventTap = std::function<void(std::string_view event, const shell::Json& payload)>;

class ShellAppHandle : public ble::AppHandle, public std::enable_shared_from_this<ShellAppHandle> {
 public:
  // Made only through make_shared: the main thread's hand-over holds the handle. Without
  // `run_at` nothing waits for its turn: the main thread takes everything when it runs.
  explicit ShellAppHandle(shell::Shell& shell, outputs::OutputsPtr outputs = nullptr,
                          RunAt run_at = nullptr, EventTap tap = nullptr);
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;
  void update_heart_rate_tray_bpm(std::uint16_t bpm) override;
  void update_heart_rate_tray_idle() override;
  void update_heart_rate_tray_waiting() override;
  // Runs `work` on the main thread after everything handed over before it, from any thread: an
  // answer sent this way never overtakes an event it is newer than.
  void run_in_order(std::function<void()> work);
  // Shows the notice on the desktop in its turn, unless it only matters while the main window is
  // hidden and the window is shown then.
  void notify(const session::Notice& notice, bool sound);

 private:
  struct Change {
    enum class Kind { kEvent, kPanelItemBpm, kPanelItemIdle, kPanelItemWaiting, kWork };
    Kind kind = Kind::kEvent;
    std::string event;
    shell::Json payload;
    std::uint16_t bpm = 0;
    std::function<void()> work = nullptr;
  };

  void hand_over(Change change);
  void run_waiting_at(std::optional<std::chrono::steady_clock::time_point> at);
  void apply_waiting();  // main thread
  void apply(Change change);

  shell::Shell& shell_;
  outputs::OutputsPtr outputs_;
  RunAt run_at_;
  EventTap tap_;
  CoalescingQueue<Change> waiting_;
};

// The one handle over the shell that every command and task gets, so that what they show keeps
// one order: a sample of the connection task never lands after the "Disconnected" of a command.
class SharedAppHandle {
 public:
  explicit SharedAppHandle(outputs::OutputsPtr outputs = nullptr, RunAt run_at = nullptr,
                           EventTap tap = nullptr)
      : outputs_(std::move(outputs)), run_at_(std::move(run_at)), tap_(std::move(tap)) {}
  // The same handle on every call; `shell` is the same on every call.
  std::shared_ptr<ShellAppHandle> for_shell(shell::Shell& shell);

 private:
  outputs::OutputsPtr outputs_;
  RunAt run_at_;
  EventTap tap_;
  std::mutex mutex_;
  std::shared_ptr<ShellAppHandle> handle_;
};

}  // namespace quellmora::app
