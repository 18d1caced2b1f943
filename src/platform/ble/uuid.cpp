/*
 * Prints the number as four lower-case hex digits, zero-padded: 0x180d gives
 * 0000180d-0000-1000-8000-00805f9b34fb.
 */
#include <cstdio>

#include "platform/ble/central.hpp"

namespace quellmora::ble {

std::string sig_uuid(std::uint16_t short_uuid) {
  char text[37];
  std::snprintf(text, sizeof text, "0000%04x-0000-1000-8000-00805f9b34fb", short_uuid);
  return text;
}

}  // namespace quellmora::ble
