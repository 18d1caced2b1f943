/*
 * Holds undelivered scripts in one queue in arrival order: hold adds to it, and listen moves out
 * the matches and, on its first call, starts the clock that hold checks.
 */
#include "platform/shell/held_events.hpp"

#include <algorithm>

namespace quellmora::shell {

bool HeldEvents::starting(Clock::time_point now) const {
  return !first_listen_ || now - *first_listen_ < kStartingPeriod;
}

void HeldEvents::hold(const std::string& event, std::string script, Clock::time_point now) {
  // From exactly 10 s after the first listen, the whole queue goes, this script included.
  if (!starting(now)) {
    held_.clear();
    return;
  }
  auto same = [&](const auto& held) { return held.first == event; };
  // A 33rd delivery of one event pushes out its own oldest.
  if (static_cast<std::size_t>(std::count_if(held_.begin(), held_.end(), same)) == kMostPerEvent)
    held_.erase(std::find_if(held_.begin(), held_.end(), same));
  held_.emplace_back(event, std::move(script));
}

std::vector<std::string> HeldEvents::listen(std::string_view event, Clock::time_point now) {
  if (!first_listen_) first_listen_ = now;
  std::vector<std::string> scripts;
  for (auto held = held_.begin(); held != held_.end();) {
    if (held->first != event) {
      ++held;
      continue;
    }
    scripts.push_back(std::move(held->second));
    held = held_.erase(held);
  }
  return scripts;
}

}  // namespace quellmora::shell
