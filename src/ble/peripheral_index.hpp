#pragma once
// The peripherals a scan task knows, by id, from the adapter's last listing. An adapter event
// finds its peripheral here instead of in a fresh listing of every peripheral, so a scan costs
// time in proportion to the events, not to the events times the peripherals. An event about a
// peripheral not listed yet waits for the next listing, which serves every such event at once.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/ble/central.hpp"

namespace quellmora::ble {

class PeripheralIndex {
 public:
  // A listing of the adapter replaces what was known.
  void replace(const std::vector<PeripheralPtr>& listed);
  PeripheralPtr find(std::string_view id) const;

  // An event about an unlisted peripheral; its advertisement may have shown the service.
  void defer(std::string id, bool advertised_heart_rate);
  bool has_deferred() const { return !deferred_.empty(); }

  struct Found {
    PeripheralPtr peripheral;
    bool advertised_heart_rate;
  };
  // The deferred peripherals that the last listing found; the rest are gone and forgotten.
  std::vector<Found> take_deferred();

 private:
  std::unordered_map<std::string, PeripheralPtr> by_id_;
  std::unordered_map<std::string, bool> deferred_;
};

}  // namespace quellmora::ble
