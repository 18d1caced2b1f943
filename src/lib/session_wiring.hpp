#pragma once
// The app's one monitoring session: made at setup over the shared app handle, fed every event the
// core emits through that handle, and publishing its snapshots to the pages through the same
// ordered hand-over as "session://snapshot". Commands reach it from here.
#include <mutex>

#include "insight/insight_settings.hpp"
#include "lib/shell_app_handle.hpp"
#include "session/session.hpp"
#include "shell/start_connection.hpp"

namespace quellmora::app {

class SessionWiring {
 public:
  // `insight`: the alert rules, and whether an alert plays a sound.
  explicit SessionWiring(shell::StartConnectionPtr start,
                         async::TimeSourcePtr time = async::real_time(),
                         insight::InsightSettings insight = {});
  ~SessionWiring();
  SessionWiring(const SessionWiring&) = delete;
  SessionWiring& operator=(const SessionWiring&) = delete;

  // The tap of the shared app handle: the core's events become the session's intents.
  EventTap tap(std::weak_ptr<SessionWiring> self) const;

  // Setup, once: the session starts over `app` and the run time.
  void begin(std::shared_ptr<ShellAppHandle> app, ble::SharedBleRuntimePtr runtime);

  // From any thread; false before begin() and after stop().
  bool post(session::Intent intent);
  // Connects to `device_id` as its scan list knows it, or by the id alone.
  bool connect(const std::string& device_id);
  // Answers on the main thread with the whole snapshot, after every snapshot published before.
  bool read_snapshot(std::function<void(shell::Json)> answer);

  // At quit: the session ends its operations and takes no more intents.
  void stop();

 private:
  session::SessionPtr current() const;

  shell::StartConnectionPtr start_;
  async::TimeSourcePtr time_;
  insight::InsightSettings insight_;
  mutable std::mutex mutex_;
  session::SessionPtr session_;
  std::shared_ptr<ShellAppHandle> app_;
};

using SessionWiringPtr = std::shared_ptr<SessionWiring>;

}  // namespace quellmora::app
