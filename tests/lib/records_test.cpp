/*
 * Checks the JSON text made from device, sample and connection state records, the conversion of
 * wall-clock times to Unix milliseconds, and how get_adapter finds and keeps a Bluetooth adapter.
 * The first two are plain tables of input and expected output. The adapter tests run the coroutine
 * on a pool thread against an in-memory central, whose script injects failures and counts listing
 * calls.
 */
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "ble/ble_runtime.hpp"
#include "ble/records.hpp"
#include "platform/async/thread_pool.hpp"
#include "platform/ble/memory/memory_adapter.hpp"
#include "platform/ble/memory/memory_central.hpp"

using namespace quellmora;
using namespace quellmora::ble;
using namespace std::chrono;

TEST(Records, JsonIsCompactWithKeysInOrderAndNullForAbsentValues) {
  struct Case {
    const char* what;
    Json json;
    const char* expected;
  };
  // Texts are compared byte for byte, so key order, spacing and unescaped Chinese characters all
  // count. The second device leaves out its last initializer and still expects in_range to be
  // true, which pins the member's default.
  const Case cases[] = {
      {"device without name and rssi",
       to_json(BleDevice{"0f2b8c1e-9a7d-5b3c-8e21-4d6f0a9b1c2d", std::nullopt, std::nullopt, true,
                         false, 1700000000123, false}),
       R"({"id":"0f2b8c1e-9a7d-5b3c-8e21-4d6f0a9b1c2d","name":null,"rssi":null,)"
       R"("has_heart_rate_service":true,"is_connected":false,"last_seen_ms":1700000000123,)"
       R"("in_range":false})"},
      {"device with negative rssi", to_json(BleDevice{"a", "Strap", -67, true, true, 5}),
       R"({"id":"a","name":"Strap","rssi":-67,"has_heart_rate_service":true,"is_connected":true,"last_seen_ms":5,"in_range":true})"},
      {"sample", to_json(HeartRateSample{72, 1700000000000, "a"}),
       R"({"bpm":72,"timestamp_ms":1700000000000,"device_id":"a"})"},
      {"state without device and message", to_json(ConnectionStatePayload{"Disconnected", {}, {}}),
       R"({"state":"Disconnected","device_id":null,"message":null})"},
      {"state with everything", to_json(ConnectionStatePayload{"Connecting", "a", "建立连接"}),
       R"({"state":"Connecting","device_id":"a","message":"建立连接"})"},
  };
  for (const auto& test : cases) EXPECT_EQ(test.json.dump(), test.expected) << test.what;
}

TEST(Records, WallClockMillisecondsTruncateAndAreZeroBeforeTheEpoch) {
  using system = system_clock;
  // The input is 1'700'000'000'999.999999 ms: truncating keeps the 999, while rounding would give
  // 1'700'000'001'000. The cast is needed where the clock's tick is coarser than a nanosecond.
  EXPECT_EQ(unix_millis(system::time_point(
                duration_cast<system::duration>(nanoseconds(1'700'000'000'999'999'999LL)))),
            1'700'000'000'999u);
  // One day before the epoch is -86'400'000 ms, which would wrap to a huge number in an unsigned
  // type; 0 is expected instead.
  EXPECT_EQ(unix_millis(system::time_point(duration_cast<system::duration>(seconds(-86400)))), 0u);
  EXPECT_EQ(unix_millis(system::time_point{}), 0u);
}

namespace {

struct AcquisitionRig {
  async::ThreadPool pool{1};
  std::shared_ptr<memory::MemoryCentral> central = std::make_shared<memory::MemoryCentral>();
  // Declared last because its initializer uses both central and pool.
  SharedBleRuntimePtr state = std::make_shared<SharedBleRuntime>(central, pool.executor());

  Result<AdapterPtr> acquire() {
    // The coroutine runs on the pool's one thread while the caller blocks on the future, so
    // calling this from that thread would deadlock.
    return asio::co_spawn(pool.executor(), get_adapter(state), asio::use_future).get();
  }
};

}  // namespace

TEST(AdapterAcquisition, MissingAdapterIsReportedAndNothingIsStored) {
  AcquisitionRig rig;
  for (int attempt = 1; attempt <= 2; ++attempt) {
    auto adapter = rig.acquire();
    ASSERT_FALSE(adapter);
    EXPECT_EQ(adapter.error(), "未找到蓝牙适配器");
    // The count grows with each attempt: a miss is not remembered, and the library is asked again.
    EXPECT_EQ(rig.central->script().calls(memory::CentralOp::kAdapters), attempt);
  }
  EXPECT_FALSE(rig.state->lock()->adapter);
}

TEST(AdapterAcquisition, ListingFailureCarriesTheLibrarysDescription) {
  AcquisitionRig rig;
  rig.central->script().fail(memory::CentralOp::kAdapters, "org.bluez is not on the bus");
  auto adapter = rig.acquire();
  ASSERT_FALSE(adapter);
  EXPECT_EQ(adapter.error(), "读取蓝牙适配器失败: org.bluez is not on the bus");
}

TEST(AdapterAcquisition, StoredAdapterIsReusedWithoutAskingTheLibraryAgain) {
  AcquisitionRig rig;
  auto first = std::make_shared<memory::MemoryAdapter>(rig.pool.executor());
  rig.central->add_adapter(first);
  // A second adapter makes the choice visible: the first one added must win both times.
  rig.central->add_adapter(std::make_shared<memory::MemoryAdapter>(rig.pool.executor()));
  ASSERT_EQ(rig.acquire().value(), first);
  ASSERT_EQ(rig.acquire().value(), first);
  EXPECT_EQ(rig.central->script().calls(memory::CentralOp::kAdapters), 1);
}
