#pragma once
// The monitoring session: the one owner of scanning, connecting, reconnecting and what the
// stream shows. An actor on its own strand takes intents from a queue, one at a time; a user's
// intent replaces the running operation, and every change is published to the listener.
#include <functional>
#include <memory>
#include <mutex>

#include "platform/async/queue.hpp"
#include "session/intents.hpp"
#include "session/notices.hpp"
#include "session/operation.hpp"
#include "session/periods.hpp"
#include "session/stale_watch.hpp"

namespace quellmora::session {

// Called on the session's strand, in order: a whole snapshot (to_json) after each change, or a
// sample_delta when only a sample came.
using Listener = std::function<void(const Json&)>;

// Called on the session's strand with what the desktop should be told.
using NoticeListener = std::function<void(const Notice&)>;

struct SessionParts {
  ble::AppHandlePtr app;
  ble::SharedBleRuntimePtr runtime;
  StartConnectionPtr start;
  async::TimeSourcePtr time;
  Listener listener;
  NoticeListener on_notice;
  insight::AlertRules alerts;
};

class Session : public StateOwner, public std::enable_shared_from_this<Session> {
 public:
  static std::shared_ptr<Session> create(SessionParts parts);

  // From any thread.
  void post(Intent intent);
  // The whole snapshot now, from any thread.
  Json snapshot() const;
  // From any thread: calls `done` on the session's strand with the whole snapshot, after the
  // listener has had every change before it, so a reader can keep it in order with them.
  void read_snapshot(std::function<void(Json)> done);
  // Ends the actor and its operations; intents posted later are ignored.
  void stop();

  // StateOwner, for the operations on the strand.
  const State& state() const override { return state_; }
  void change(const std::function<void(State&)>& step) override;

 private:
  explicit Session(SessionParts parts);
  Task<void> run();
  void handle(Intent intent);
  void begin(Operation::Kind kind, std::function<Task<void>(Scope)> run);
  void on_record(const ble::ConnectionStatePayload& record);
  void on_sample(Json sample);
  void on_error(const std::string& text);
  // Bookkeeping of a change: the stale watch, the sensor to remember, what to publish.
  void after_change(bool was_live, bool sample_only);
  void remember_live_sensor();
  // A stream began or ended: where the user's session stands.
  void follow_period(bool live);
  Scope::Tools tools();

  SessionParts parts_;
  CoreLink core_;
  Strand strand_;
  async::Queue<Intent> intents_;
  State state_;
  Operation current_;
  StaleWatch stale_watch_;
  NoticeWatch notices_;
  // Where the user's sessions begin: a low battery is told once in each.
  Periods periods_;
  bool start_taken_ = false;

  // A copy of the shown state for snapshot() from other threads.
  mutable std::mutex published_mutex_;
  Snapshot published_;
};

using SessionPtr = std::shared_ptr<Session>;

}  // namespace quellmora::session
