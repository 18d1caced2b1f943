#pragma once
// One operation of the session (a scan, a connect, a reconnection run...) as a task on the
// session's strand. The session holds the newest one; replacing or dropping it cancels it there
// and then, so a superseded operation neither calls the core again (its next wait throws) nor
// changes the session (its steps are refused).
#include <asio/cancellation_signal.hpp>
#include <asio/strand.hpp>
#include <functional>
#include <memory>

#include "platform/async/task.hpp"
#include "platform/async/time_source.hpp"
#include "session/core_link.hpp"
#include "session/snapshot.hpp"
#include "session/start_connection.hpp"
#include "session/stream_figures.hpp"

namespace quellmora::session {

using Strand = asio::strand<async::Executor>;

// The session as its operations see it: everything shown, and what only the session keeps.
struct State {
  Snapshot shown;
  // The sensor a reconnection or the start search looks for (a device record).
  std::optional<Json> target;
  // A disconnect by hand is under way: its "Disconnected" starts no reconnection.
  bool manual_disconnect = false;
  // Worked out of the live stream's samples; each new stream starts it afresh.
  StreamFigures stream;
};

// Where changes to the state go: the session applies them and publishes the result.
class StateOwner {
 public:
  virtual ~StateOwner() = default;
  virtual const State& state() const = 0;
  virtual void change(const std::function<void(State&)>& step) = 0;
};

// What an operation may use. Every step that others see goes through apply().
class Scope {
 public:
  struct Tools {
    StateOwner* owner;
    CoreLink* core;
    async::TimeSource* time;
    StartConnection* start;
  };

  Scope(Tools tools, std::shared_ptr<const bool> cancelled)
      : tools_(tools), cancelled_(std::move(cancelled)) {}

  // Applies `step` unless the operation was superseded; whether it did.
  bool apply(const std::function<void(State&)>& step) const;
  const State& state() const { return tools_.owner->state(); }
  CoreLink& core() const { return *tools_.core; }
  async::TimeSource& time() const { return *tools_.time; }
  StartConnection& start() const { return *tools_.start; }

 private:
  Tools tools_;
  std::shared_ptr<const bool> cancelled_;
};

class Operation {
 public:
  enum class Kind { kNone, kScan, kStopScan, kConnect, kDisconnect, kReconnect, kStart };

  Operation() = default;
  Operation(Operation&& other) noexcept = default;
  Operation& operator=(Operation&& other) noexcept;
  ~Operation() { cancel(); }

  // Runs `run(scope)` on `strand`; call it, and cancel, from that strand only.
  static Operation start(const Strand& strand, Kind kind, Scope::Tools tools,
                         std::function<Task<void>(Scope)> run);

  Kind kind() const { return state_ ? kind_ : Kind::kNone; }
  void cancel();

 private:
  struct Cancellation {
    asio::cancellation_signal signal;
    std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);
  };
  std::shared_ptr<Cancellation> state_;
  Kind kind_ = Kind::kNone;
};

}  // namespace quellmora::session
