#pragma once
// Finding a discovered characteristic.
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/ble/central.hpp"

namespace quellmora::ble {

// The first discovered characteristic with this UUID whose properties include every bit of
// `required` (when given).
std::optional<Characteristic> find_characteristic(const Peripheral& peripheral,
                                                  std::string_view uuid,
                                                  std::optional<std::uint8_t> required);

}  // namespace quellmora::ble
