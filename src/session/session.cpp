/*
 * Turns queued intents into operations, state changes and published snapshots on one strand, so
 * state_ needs no lock. run() takes the intents in order, and handle() either puts a new operation
 * in current_ or applies a record, sample or error at once. Samples go through on_sample() and
 * other changes through change(); both end in after_change(), which reacts to a stream beginning
 * or ending, copies the shown state and then calls the listeners. Readers on other threads get
 * that copy, published_, under its mutex.
 */
#include "session/session.hpp"

#include <asio/co_spawn.hpp>
#include <asio/dispatch.hpp>

#include "platform/async/task_handle.hpp"
#include "session/reconnection.hpp"
#include "session/steps.hpp"
#include "session/user_operations.hpp"

namespace quellmora::session {

using Kind = Operation::Kind;

// The spawned lambda shares ownership, so the session lives at least until run() returns, which
// takes a stop().
std::shared_ptr<Session> Session::create(SessionParts parts) {
  std::shared_ptr<Session> session(new Session(std::move(parts)));
  asio::co_spawn(
      session->strand_, [session] { return session->run(); },
      [](std::exception_ptr error) { async::report_task_failure(error); });
  return session;
}

// The initialisers read parts_, as the parameter is already moved from; parts_ must stay declared
// before the members built from it.
Session::Session(SessionParts parts)
    : parts_(std::move(parts)),
      core_(parts_.app, parts_.runtime),
      strand_(asio::make_strand(parts_.runtime->executor())),
      intents_(strand_),
      notices_(parts_.alerts) {}

void Session::post(Intent intent) {
  intents_.push(std::move(intent));
}

// Reads the published copy, since state_ belongs to the strand. The sample's age is worked out at
// the call, so it grows even while nothing new is published.
Json Session::snapshot() const {
  std::lock_guard lock(published_mutex_);
  return to_json(published_, parts_.time->now());
}

void Session::read_snapshot(std::function<void(Json)> done) {
  // dispatch runs the handler at once if the caller is already on the strand, else queues it; self
  // keeps the session alive until then.
  asio::dispatch(strand_, [self = shared_from_this(), done = std::move(done)] {
    done(to_json(self->state_.shown, self->parts_.time->now()));
  });
}

void Session::stop() {
  intents_.close();
}

Task<void> Session::run() {
  // handle() starts operations without awaiting them, so records and samples are still taken while
  // one runs. A taken value is handled before the end is looked at, and the wait comes only after
  // an empty take.
  for (;;) {
    auto taken = intents_.try_take();
    if (taken.value) {
      handle(std::move(*taken.value));
      continue;
    }
    if (taken.ended) break;
    co_await intents_.wait();
  }
  current_.cancel();
  stale_watch_.disarm();
}

Scope::Tools Session::tools() {
  return {this, &core_, parts_.time.get(), parts_.start.get()};
}

void Session::begin(Kind kind, std::function<Task<void>(Scope)> run) {
  current_ = Operation::start(strand_, kind, tools(), std::move(run));
}

void Session::handle(Intent intent) {
  std::visit(
      [this](auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, ScanIntent>) {
          begin(Kind::kScan, run_scan);
        } else if constexpr (std::is_same_v<T, StopScanIntent>) {
          begin(Kind::kStopScan, run_stop_scan);
        } else if constexpr (std::is_same_v<T, ConnectIntent>) {
          // The device is copied into the closure, as the intent is gone once handle() returns
          // while the operation may still run.
          begin(Kind::kConnect,
                [device = value.device](Scope scope) { return run_connect(scope, device); });
        } else if constexpr (std::is_same_v<T, DisconnectIntent>) {
          begin(Kind::kDisconnect, run_disconnect);
        } else if constexpr (std::is_same_v<T, StartIntent>) {
          // The core hands the start target out once per run; what the user began first stays.
          if (std::exchange(start_taken_, true) || state_.shown.connection.state != "Idle") return;
          // exchange() runs before the state test, so a first start that finds a state other than
          // "Idle" is used up too, and later ones do nothing.
          begin(Kind::kStart, run_start);
        } else if constexpr (std::is_same_v<T, LinkRecord>) {
          on_record(value.record);
        } else if constexpr (std::is_same_v<T, SampleReport>) {
          on_sample(std::move(value.sample));
        } else {
          on_error(value.text);
        }
      },
      intent);
}

void Session::on_record(const ble::ConnectionStatePayload& record) {
  // A "Scanning" record describes the session only during the user's own scan, not a
  // reconnection's search nor a scan already superseded.
  if (record.state == "Scanning" && current_.kind() != Kind::kScan) return;
  // The core stops scanning when it connects: the scan must not write "Idle" over the stream.
  if (record.state == "Subscribed" && current_.kind() == Kind::kScan) current_.cancel();
  if (record.state != "Disconnected") {
    change([&](State& state) {
      state.shown.connection = record;
      if (record.state == "Subscribed" && record.device_id)
        state.shown.devices = listed_with_target(state, *record.device_id);
    });
    return;
  }
  // Worked out before the change below, which resets manual_disconnect: the flag excuses one lost
  // link, not the next. Without an id there is nothing to search for.
  bool reconnect = record.device_id && !state_.manual_disconnect;
  change([&](State& state) {
    state.shown.connection = record;
    clear_link(state);
    state.shown.devices = mark_connected(std::move(state.shown.devices), std::nullopt);
    state.manual_disconnect = false;
  });
  if (!reconnect) return;
  begin(Kind::kReconnect, [lost = *record.device_id](Scope scope) {
    return run_reconnection(scope, lost, auto_reconnect_plan(lost));
  });
}

void Session::on_sample(Json sample) {
  bool was_live = state_.shown.live();
  auto& shown = state_.shown;
  // Dropping the oldest before adding keeps the deque within kMaxSamples.
  if (shown.samples.size() >= kMaxSamples) shown.samples.pop_front();
  shown.samples.push_back(std::move(sample));
  shown.last_sample_at = parts_.time->now();
  state_.stream.take(shown.samples.back(), millis_of(*shown.last_sample_at), shown);
  if (shown.live()) {
    shown.stale = false;
    stale_watch_.arm(strand_, tools());
  }
  // A sample leaves the connection alone, so was_live still holds and after_change() skips its
  // begin and end steps; true sends the small delta.
  after_change(was_live, true);
}

// "Failed" is not live, so an error in mid-stream also disarms the stale watch and reports the
// stream lost to periods_, by way of after_change().
void Session::on_error(const std::string& text) {
  change([&](State& state) {
    record_failure(state, text);
    state.shown.connection = {"Failed", std::nullopt, text};
  });
}

// Liveness is read before the step, so that after_change() can tell a stream's beginning or end
// from a change within it.
void Session::change(const std::function<void(State&)>& step) {
  bool was_live = state_.shown.live();
  step(state_);
  after_change(was_live, false);
}

void Session::after_change(bool was_live, bool sample_only) {
  bool live = state_.shown.live();
  // Quiet time counts from the start of a stream; leaving it ends the watch.
  if (live != was_live) {
    state_.shown.stale = false;
    if (live) {
      stale_watch_.arm(strand_, tools());
      remember_live_sensor();
    } else {
      stale_watch_.disarm();
    }
  }
  // Must come before notices_.update() below, so that notices_ hears of a new session before it
  // judges this state.
  if (live != was_live) follow_period(live);
  {
    // Held for the copy alone: a listener called below may use snapshot() without deadlock and
    // already finds this change in it.
    std::lock_guard lock(published_mutex_);
    published_ = state_.shown;
  }
  if (parts_.on_notice)
    for (const auto& notice : notices_.update(state_.shown, parts_.time->now()))
      parts_.on_notice(notice);
  if (!parts_.listener) return;
  parts_.listener(sample_only ? sample_delta(state_.shown)
                              : to_json(state_.shown, parts_.time->now()));
}

void Session::follow_period(bool live) {
  auto now = parts_.time->now();
  const auto& id = state_.shown.connection.device_id;
  auto changes =
      live ? periods_.live(id.value_or(""), now) : periods_.lost(now, state_.manual_disconnect);
  for (const auto& change : changes)
    if (change.kind == PeriodChange::Kind::kBegan) notices_.new_session();
}

// However a stream began (a click, a reconnection, the start), its sensor is the next start's.
void Session::remember_live_sensor() {
  const auto& id = state_.shown.connection.device_id;
  if (!id) return;
  std::string name;
  for (const auto& device : state_.shown.devices)
    if (device_id(device) == *id) name = device_name(device);
  // The target's name stands in only when the list gives none and the ids match; the name may
  // still end up empty.
  if (name.empty() && state_.target && device_id(*state_.target) == *id)
    name = device_name(*state_.target);
  // Runs outside current_, so a later operation does not replace it. The closure copies id and
  // name because the state may change before the store answers.
  auto self = shared_from_this();
  asio::co_spawn(
      strand_,
      [self, id = *id, name]() -> Task<void> {
        auto remembered = co_await self->parts_.start->remember(id, name);
        if (!remembered)
          self->change([&](State& state) { record_failure(state, remembered.error()); });
      },
      [](std::exception_ptr error) { async::report_task_failure(error); });
}

}  // namespace quellmora::session
