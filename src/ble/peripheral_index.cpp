/*
 * Looks peripherals up by id in the last listing and holds back ids whose peripheral was not
 * listed yet; replace must run before take_deferred, which resolves them against the current
 * listing.
 */
#include "ble/peripheral_index.hpp"

namespace quellmora::ble {

void PeripheralIndex::replace(const std::vector<PeripheralPtr>& listed) {
  by_id_.clear();
  by_id_.reserve(listed.size());
  for (const auto& peripheral : listed) by_id_.insert_or_assign(peripheral->id(), peripheral);
}

PeripheralPtr PeripheralIndex::find(std::string_view id) const {
  auto found = by_id_.find(std::string(id));
  return found == by_id_.end() ? nullptr : found->second;
}

void PeripheralIndex::defer(std::string id, bool advertised_heart_rate) {
  // A new id starts as false, and once one event showed the service, later ones cannot unset it.
  deferred_[std::move(id)] |= advertised_heart_rate;
}

std::vector<PeripheralIndex::Found> PeripheralIndex::take_deferred() {
  std::vector<Found> found;
  for (const auto& [id, advertised] : deferred_) {
    if (auto peripheral = find(id)) found.push_back({std::move(peripheral), advertised});
  }
  deferred_.clear();
  return found;
}

}  // namespace quellmora::ble
