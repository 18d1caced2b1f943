// Samples come at up to 1 kHz: once its storage has grown, delivering one allocates nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "ble/gatt.hpp"
#include "ble/measurement.hpp"
#include "platform/async/thread_pool.hpp"
#include "platform/ble/memory/memory_central.hpp"

using namespace quellmora;
using namespace quellmora::ble;

namespace {

// Counts the allocations of the thread that asks, while it asks.
thread_local bool counting = false;
thread_local std::size_t allocations = 0;

class QuietApp : public AppHandle {
 public:
  void emit(std::string_view, const Json& payload) override { last_rr = payload["rr_1024"].size(); }
  void update_heart_rate_tray_bpm(std::uint16_t) override {}
  void update_heart_rate_tray_idle() override {}
  void update_heart_rate_tray_waiting() override {}
  std::size_t last_rr = 0;
};

Notification measurement(Bytes value) {
  return {std::string(gatt::kHeartRateMeasurement), std::move(value)};
}

}  // namespace

// malloc and free behind new and delete: GCC takes the pair for a mismatch once inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  if (counting) ++allocations;
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (counting) ++allocations;
  return std::malloc(size == 0 ? 1 : size);
}
// Every form of new that delete may meet comes from malloc too: a sanitizer reports free() of
// memory that its own operator new handed out.
void* operator new[](std::size_t size) {
  return operator new(size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
  std::free(memory);
}
void operator delete[](void* memory) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
  std::free(memory);
}

TEST(MeasurementHandler, DeliversSamplesWithoutAllocatingOnceItsStorageHasGrown) {
  async::ThreadPool pool(1);
  auto runtime = std::make_shared<SharedBleRuntime>(std::make_shared<memory::MemoryCentral>(),
                                                    pool.executor());
  auto app = std::make_shared<QuietApp>();
  MeasurementHandler handler(app, runtime, "00000000-0000-4000-8000-000000000001");
  // Every field and the most RR of a default MTU; then fewer, none, and another contact.
  const Notification values[] = {
      measurement({0x1F, 0x50, 0x00, 0x05, 0x00, 0, 4, 0, 4, 1, 4, 2, 4, 3, 4, 4, 4, 5, 4}),
      measurement({0x14, 0x50, 0x00, 0x04}),
      measurement({0x00, 0x50}),
      measurement({0x06, 0x51}),
  };
  for (const auto& value : values) ASSERT_TRUE(handler.handle(value));

  counting = true;
  for (int i = 0; i < 1000; ++i) handler.handle(values[i % 4]);
  counting = false;
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(app->last_rr, 0u);
  EXPECT_EQ(runtime->lock()->latest_sample->contact, SensorContact::kOn);
}
