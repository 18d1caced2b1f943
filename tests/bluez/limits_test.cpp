// Time limits, cancellation and failures: every one ends in time, with a description.
#include <asio/experimental/awaitable_operators.hpp>
#include <thread>

#include "bluez/bluez_fixture.hpp"

using namespace quellmora;
using namespace quellmora::testing;

namespace {

using BluezLimits = BluezTest;

// Makes the simulator hang, delay or refuse single calls and checks that each operation still ends
// in time with an error that says what went wrong. A failure is set after the steps that must
// succeed and just before the operation under test, and loops reset the simulator so that no case
// inherits the failure of the one before. The helper here returns an operation's outcome together
// with the time it took, which the tests compare with bounds around the limit.
template <class Operation>
auto timed(Operation&& operation) {
  auto start = async::Clock::now();
  auto outcome = operation();
  return std::pair{outcome, async::Clock::now() - start};
}

}  // namespace

TEST_F(BluezLimits, ConnectGivesUpAtItsLimitAndLeavesNoLinkBehind) {
  struct Case {
    const char* mode;
    std::uint32_t delay_ms;
  };
  // The slow case would answer after 1500 ms, well past the 400 ms limit, so both cases have to
  // end by the limit and not by a reply.
  for (const auto& c : {Case{"hang", 0}, Case{"slow", 1500}}) {
    SCOPED_TRACE(c.mode);
    sim.reset();
    auto sensor = discover(kSensorA);
    sim.set_failure(kSensorA, "Connect", c.mode, c.delay_ms);
    auto [outcome, took] = timed([&] { return run(sensor->connect(400ms)); });
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind, ble::ConnectError::Kind::kTimedOut);
    EXPECT_NE(outcome.error().description.find(async::time_limit_text(400ms, "Connect")),
              std::string::npos)
        << outcome.error().description;
    // The lower bound sits 50 ms under the limit to allow for timer slack; it still catches a
    // connect that fails at once for another reason.
    EXPECT_GE(took, 350ms);
    EXPECT_LT(took, 2s);
    // The attempt was called off, so a slow link does not come up later on its own.
    std::this_thread::sleep_for(1500ms);
    // By now about 1900 ms have passed since the call, more than the slow answer's 1500 ms, so a
    // link left pending would show.
    EXPECT_EQ(run(sensor->is_connected()), false);
  }
}

TEST_F(BluezLimits, CancellingAConnectCallsItOff) {
  using namespace asio::experimental::awaitable_operators;
  auto sensor = discover(kSensorA);
  sim.set_failure(kSensorA, "Connect", "slow", 1000);
  // The outer 200 ms limit cancels connect long before its own 10 s. The error is therefore the
  // outer limit's text, which names no method.
  auto outcome = run(async::with_time_limit(as_status(sensor->connect(10s)), 200ms));
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), async::time_limit_text(200ms));
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(run(sensor->is_connected()), false);
}

TEST_F(BluezLimits, AHangingReadFailsAtTheCallLimit) {
  auto sensor = connected(kSensorA);
  // Set after connecting, since the link and its characteristics are needed first.
  sim.set_failure(kSensorA, "ReadValue", "hang", 0);
  auto model = find(sensor->characteristics(), 0x2a24);
  auto start = async::Clock::now();
  auto read = run(sensor->read(*model));
  auto took = async::Clock::now() - start;
  ASSERT_FALSE(read);
  // The read was given no limit by the caller, so the 10 s named in the error are the call's own.
  EXPECT_NE(read.error().find(async::time_limit_text(10s, "ReadValue")), std::string::npos)
      << read.error();
  EXPECT_LT(took, 12s);
}

TEST_F(BluezLimits, EveryFailureCarriesBluezDescription) {
  // Captureless coroutines: each runs one operation on a connected sensor.
  struct Case {
    const char* method;
    // A plain function pointer, which only a lambda without captures converts to. A coroutine
    // lambda's captures live in the lambda object and can be gone when the coroutine resumes,
    // whereas the parameter is copied into the coroutine's frame and keeps the peripheral alive.
    async::Task<Status> (*operation)(ble::PeripheralPtr);
  };
  const Case cases[] = {
      {"StartNotify",
       [](ble::PeripheralPtr p) -> async::Task<Status> {
         // Copied into a local, because find's result is a temporary that ends with this
         // statement.
         auto measurement = *find(p->characteristics(), 0x2a37);
         co_return co_await p->subscribe(measurement);
       }},
      {"ReadValue",
       [](ble::PeripheralPtr p) -> async::Task<Status> {
         auto location = *find(p->characteristics(), 0x2a38);
         auto read = co_await p->read(location);
         if (read) co_return Status{};
         co_return failure(read.error());
       }},
      {"Disconnect",
       [](ble::PeripheralPtr p) -> async::Task<Status> { co_return co_await p->disconnect(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    sim.reset();
    sim.set_acquire_notify(kSensorA, "refuse");  // so the subscription asks StartNotify
    auto sensor = connected(kSensorA);
    sim.set_failure(kSensorA, c.method, "fail", 0);
    auto outcome = run(c.operation(sensor));
    ASSERT_FALSE(outcome);
    // For ReadValue this looks for "ReadValue failed: Simulated ReadValue failure
    // (org.bluez.Error.Failed)".
    EXPECT_NE(outcome.error().find(std::string(c.method) + " failed: Simulated " + c.method +
                                   " failure (org.bluez.Error.Failed)"),
              std::string::npos)
        << outcome.error();
  }

  sim.reset();
  auto sensor = discover(kSensorA);
  sim.set_failure(kSensorA, "Connect", "fail", 0);
  auto refused = run(sensor->connect(10s));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().description.find("Simulated Connect failure"), std::string::npos);
  // The refused connect leaves the sensor discovered but without a link, and service discovery has
  // to report just that.
  auto undiscovered = run(sensor->discover_services(1s));
  ASSERT_FALSE(undiscovered);
  EXPECT_NE(undiscovered.error().find("not connected"), std::string::npos) << undiscovered.error();
}

TEST_F(BluezLimits, AStuckObjectManagerHoldsTheSetupNoLongerThanTheCallLimit) {
  // Set before the new central exists, so that its very first request for the objects meets the
  // hang.
  sim.set_failure("", "GetManagedObjects", "hang", 0);
  auto fresh = ble::make_bluez_central(pool.executor());
  auto start = async::Clock::now();
  auto adapters = run(fresh->adapters());
  auto took = async::Clock::now() - start;
  // GLib's own limit for the object manager's first call is 25 s.
  EXPECT_GE(took, 9s);
  EXPECT_LT(took, 20s);
  // Both outcomes are accepted at the limit: an error that names the 10 s, or a successful but
  // empty list.
  if (!adapters) {
    EXPECT_NE(adapters.error().find(async::time_limit_text(10s)), std::string::npos)
        << adapters.error();
  } else {
    EXPECT_TRUE(adapters->empty());  // kept without objects, and built again soon
  }

  sim.set_failure("", "GetManagedObjects", "none", 0);
  // The same central has to recover by itself once the call answers again. It is polled up to 50
  // times with 100 ms pauses, and the checks below judge the last answer.
  for (int i = 0; i < 50; ++i) {
    adapters = run(fresh->adapters());
    if (adapters && adapters->size() == 1) break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(adapters) << adapters.error();
  EXPECT_EQ(adapters->size(), 1u);
}
