#pragma once
// Events sent to a page before it listened to them. A page subscribes while it starts, which on a
// busy machine can be many seconds after its window opened: what was sent meanwhile (the start-up
// check's error) waits for it. The page's start counts from its first subscription; once it is
// well past, events it never listened to are stale and no longer kept.
#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quellmora::shell {

class HeldEvents {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kStartingPeriod = std::chrono::seconds(10);
  static constexpr std::size_t kMostPerEvent = 32;  // the latest ones of a busy event

  // Keeps `script`, the delivery of `event`, while the page may still subscribe to it.
  void hold(const std::string& event, std::string script, Clock::time_point now);
  // The page listens to `event`: the deliveries held for it, oldest first.
  std::vector<std::string> listen(std::string_view event, Clock::time_point now);
  // A new document replaced the page: it starts again and takes what was held.
  void page_restarted() { first_listen_.reset(); }
  void clear() {
    held_.clear();
    first_listen_.reset();
  }

 private:
  bool starting(Clock::time_point now) const;
  std::deque<std::pair<std::string, std::string>> held_;  // event, script
  std::optional<Clock::time_point> first_listen_;
};

}  // namespace quellmora::shell
