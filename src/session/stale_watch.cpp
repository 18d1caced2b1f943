#include "session/stale_watch.hpp"

namespace quellmora::session {
namespace {

// Sleeps until the deadline, which each arm moves on, has passed.
Task<void> watch(Scope scope, std::shared_ptr<TimePoint> at, std::shared_ptr<bool> watching) {
  while (scope.time().now() < *at) co_await scope.time().sleep_until(*at);
  *watching = false;
  scope.apply([](State& state) { state.shown.stale = state.shown.live(); });
}

}  // namespace

void StaleWatch::arm(const Strand& strand, Scope::Tools tools) {
  deadline_->at = tools.time->now() + kStaleAfter;
  if (deadline_->watching) return;
  deadline_->watching = true;
  // The task shares the deadline and the flag through aliases of the one record.
  std::shared_ptr<TimePoint> at(deadline_, &deadline_->at);
  std::shared_ptr<bool> watching(deadline_, &deadline_->watching);
  task_ = Operation::start(strand, Operation::Kind::kNone, tools,
                           [at, watching](Scope scope) { return watch(scope, at, watching); });
}

void StaleWatch::disarm() {
  deadline_->watching = false;
  task_.cancel();
}

}  // namespace quellmora::session
