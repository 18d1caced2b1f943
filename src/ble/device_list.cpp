/*
 * Builds the device list from the runtime's table: refresh from the adapter, copy under the lock,
 * then reduce the copy to one record per name and sort it. De-duplication comes first, so the
 * order rests on the surviving records alone. The table itself keeps its duplicates.
 */
#include "ble/device_list.hpp"

#include <algorithm>
#include <unordered_map>

#include "ble/device_table.hpp"
#include "ble/unicode_text.hpp"

namespace quellmora::ble {
namespace {

constexpr const char* kUnnamedKey = "heart-rate-service:unnamed";
// The lowest 16-bit value, held in 32 bits, so that no reading sorts below a missing one.
constexpr std::int32_t kAbsentSignal = -32768;

std::int32_t signal_of(const BleDevice& device) {
  return device.rssi.value_or(kAbsentSignal);
}

std::string dedupe_key(const BleDevice& device) {
  if (device.name) {
    auto trimmed = trim_white_space(*device.name);
    if (!trimmed.empty()) return to_unicode_lower(trimmed);
  }
  return kUnnamedKey;
}

// A sensor heard now always beats one the system only remembers, whatever their signals.
bool replaces(const BleDevice& candidate, const BleDevice& chosen) {
  if (candidate.in_range != chosen.in_range) return candidate.in_range;
  bool stronger = candidate.rssi && *candidate.rssi > signal_of(chosen);
  // Between records equal in range, a stronger signal or a later sighting is enough: -80 seen at
  // 2000 replaces -60 seen at 1000.
  return stronger || chosen.last_seen_ms < candidate.last_seen_ms;
}

}  // namespace

std::vector<BleDevice> dedupe_devices(const std::vector<BleDevice>& devices) {
  std::vector<BleDevice> chosen;
  std::unordered_map<std::string, std::size_t> index_by_key;
  for (const auto& device : devices) {
    // try_emplace leaves an existing entry alone, so a key keeps the position of its first record
    // and a better one overwrites it there.
    auto [slot, fresh] = index_by_key.try_emplace(dedupe_key(device), chosen.size());
    if (fresh) {
      chosen.push_back(device);
    } else if (replaces(device, chosen[slot->second])) {
      chosen[slot->second] = device;
    }
  }
  return chosen;
}

void sort_by_signal_strength(std::vector<BleDevice>& devices) {
  std::ranges::stable_sort(devices, std::ranges::greater{}, [](const BleDevice& device) {
    return std::pair(device.in_range, signal_of(device));
  });
}

Task<std::vector<BleDevice>> list_devices(SharedBleRuntimePtr runtime) {
  auto adapter = runtime->lock()->adapter;
  // A failed refresh is ignored: the list is then built from what the table already holds.
  if (adapter) (void)co_await refresh_known_peripherals(runtime, *adapter);

  std::vector<BleDevice> table;
  {
    auto state = runtime->lock();
    table.reserve(state->devices.size());
    for (const auto& [id, device] : state->devices) table.push_back(device);
  }
  auto devices = dedupe_devices(table);
  sort_by_signal_strength(devices);
  co_return devices;
}

}  // namespace quellmora::ble
