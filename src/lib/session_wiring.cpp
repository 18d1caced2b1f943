/*
 * Ties the monitoring session to the app handle in both directions: emitted events come in through
 * the tap as intents, and the session's snapshots and notices go out through the handle. The
 * session exists only between begin() and stop(), and mutex_ guards the pointers to it and to the
 * handle. Callers copy a pointer under the lock and use it after release.
 */
#include "lib/session_wiring.hpp"

#include "events/event_names.hpp"
#include "lib/session_start.hpp"

namespace quellmora::app {
namespace {

// The device record of the scan list with `device_id`, else one with the id alone.
shell::Json listed_device(const shell::Json& snapshot, const std::string& device_id) {
  if (auto devices = snapshot.find("devices"); devices != snapshot.end() && devices->is_array()) {
    for (const auto& device : *devices)
      if (device.is_object() && device.value("id", "") == device_id) return device;
  }
  return {{"id", device_id}};
}

}  // namespace

SessionWiring::SessionWiring(shell::StartConnectionPtr start, async::TimeSourcePtr time,
                             insight::InsightSettings insight)
    : start_(std::move(start)), time_(std::move(time)), insight_(std::move(insight)) {}

SessionWiring::~SessionWiring() {
  stop();
}

// The tap holds the wiring weakly because the wiring keeps the app handle and the handle keeps its
// tap; a strong pointer would close that cycle and none would be freed.
EventTap SessionWiring::tap(std::weak_ptr<SessionWiring> self) const {
  return [self = std::move(self)](std::string_view event, const shell::Json& payload) {
    auto wiring = self.lock();
    if (!wiring) return;
    if (auto intent = session::intent_of_event(event, payload)) wiring->post(std::move(*intent));
  };
}

void SessionWiring::begin(std::shared_ptr<ShellAppHandle> app, ble::SharedBleRuntimePtr runtime) {
  // The listener runs on the session's strand, so what it hands over keeps the session's order.
  auto listener = [app](const shell::Json& message) {
    app->emit(events::kSessionSnapshot, message);
  };
  auto on_notice = [app, sound = insight_.alert_sound](const session::Notice& notice) {
    app->notify(notice, sound && notice.alert);
  };
  auto session =
      session::Session::create({app, std::move(runtime), std::make_shared<SessionStart>(start_),
                                time_, std::move(listener), on_notice, insight_.alerts});
  // Taken only after the session is created: an emit runs the tap on the same thread, and the tap
  // may lock mutex_ through post(). Intents posted before this point are dropped.
  std::lock_guard lock(mutex_);
  session_ = std::move(session);
  app_ = std::move(app);
}

session::SessionPtr SessionWiring::current() const {
  std::lock_guard lock(mutex_);
  return session_;
}

bool SessionWiring::post(session::Intent intent) {
  auto session = current();
  if (!session) return false;
  session->post(std::move(intent));
  return true;
}

bool SessionWiring::connect(const std::string& device_id) {
  auto session = current();
  if (!session) return false;
  session->post(session::ConnectIntent{listed_device(session->snapshot(), device_id)});
  return true;
}

bool SessionWiring::read_snapshot(std::function<void(shell::Json)> answer) {
  std::shared_ptr<ShellAppHandle> app;
  session::SessionPtr session;
  {
    // Both pointers are read under one lock. After stop() app_ remains but session_ is null, so
    // the call returns false and the answer never runs.
    std::lock_guard lock(mutex_);
    app = app_;
    session = session_;
  }
  if (!session) return false;
  session->read_snapshot([app, answer = std::move(answer)](shell::Json snapshot) mutable {
    app->run_in_order(
        [answer = std::move(answer), snapshot = std::move(snapshot)] { answer(snapshot); });
  });
  return true;
}

void SessionWiring::stop() {
  session::SessionPtr session;
  {
    std::lock_guard lock(mutex_);
    // Of several callers only one gets the session, so the destructor after an explicit stop()
    // does nothing. The session is stopped outside the lock, leaving post() free to run meanwhile.
    session = std::exchange(session_, nullptr);
  }
  if (session) session->stop();
}

}  // namespace quellmora::app
