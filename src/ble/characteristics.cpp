/*
 * Searches the discovered characteristics by UUID and, optionally, by property bits.
 */
#include "ble/characteristics.hpp"

namespace quellmora::ble {

std::optional<Characteristic> find_characteristic(const Peripheral& peripheral,
                                                  std::string_view uuid,
                                                  std::optional<std::uint8_t> required) {
  for (auto& characteristic : peripheral.characteristics()) {
    if (characteristic.uuid != uuid) continue;
    // Every required bit must be set: with 0x12 required, properties of 0x10 give 0x10 and are
    // passed over.
    if (required && (characteristic.properties & *required) != *required) continue;
    return characteristic;
  }
  return std::nullopt;
}

}  // namespace quellmora::ble
