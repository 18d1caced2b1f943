/*
 * Connects to a peripheral under one deadline, retrying only transient errors, and turns the final
 * error into a text for the user. The advertising state is read just for a timeout, the one case
 * whose text depends on it.
 */
#include "ble/link_setup.hpp"

#include "platform/async/timing.hpp"

namespace quellmora::ble {
namespace {

using namespace std::chrono_literals;
using Kind = ConnectError::Kind;

// BlueZ needs a moment to clean up an aborted attempt before the next one can start.
constexpr Duration kRetryPause = 300ms;

// A failed read or absent properties count as not advertising, which leads to the general failure
// text.
Task<bool> is_advertising(Peripheral& peripheral) {
  auto properties = co_await peripheral.properties();
  co_return properties&&* properties && (*properties)->in_range;
}

}  // namespace

std::string connect_failure_text(const ConnectError& error, bool advertising) {
  if (error.kind == Kind::kAuthentication) return kStaleBondText;
  if (error.kind == Kind::kTimedOut && advertising) return kTakenElsewhereText;
  return "连接失败: " + error.description;
}

Task<Status> ensure_link(Peripheral& peripheral, Duration limit) {
  auto connected = co_await peripheral.is_connected();
  if (!connected) co_return failure("读取连接状态失败: " + connected.error());
  if (*connected) co_return Status{};

  auto deadline = async::Clock::now() + limit;
  Duration attempt_limit = limit;
  for (;;) {
    auto linked = co_await peripheral.connect(attempt_limit);
    if (linked) co_return Status{};
    auto left = std::chrono::duration_cast<Duration>(deadline - async::Clock::now());
    // With a limit of 10 s and a transient failure after 2 s, 8 s are left: the pause takes 0.3 s
    // and the next attempt gets 7.7 s. With 300 ms or less left, the failure is reported instead.
    if (linked.error().kind == Kind::kTransient && left > kRetryPause) {
      co_await async::sleep_for(kRetryPause);
      attempt_limit = left - kRetryPause;
      continue;
    }
    bool advertising =
        linked.error().kind == Kind::kTimedOut && co_await is_advertising(peripheral);
    co_return failure(connect_failure_text(linked.error(), advertising));
  }
}

}  // namespace quellmora::ble
