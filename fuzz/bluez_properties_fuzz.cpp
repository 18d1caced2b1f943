// BlueZ's property dictionaries (a{sv}) with values of any type and size, and any list of
// invalidated names. GLib's criticals are fatal here: a mapping must check types, not trust them.
#include <glib.h>

#include <cstddef>
#include <cstdint>

#include "fuzz_check.hpp"
#include "fuzzer/FuzzedDataProvider.h"
#include "platform/ble/bluez/bluez_properties.hpp"

using namespace quellmora;
using namespace quellmora::ble;
using namespace quellmora::ble::bluez;

namespace {

// Untrusted serialised data: GVariant checks it as it reads, whatever the bytes.
glib::VariantPtr variant_of(const std::string& bytes, const GVariantType* type) {
  gpointer copy = g_memdup2(bytes.data(), bytes.size());
  GVariant* value = g_variant_new_from_data(type, copy, bytes.size(), FALSE, g_free, copy);
  return glib::hold(value);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  auto invalidated_bytes = input.ConsumeRandomLengthString(256);
  auto dict = variant_of(input.ConsumeRemainingBytesAsString(), G_VARIANT_TYPE_VARDICT);
  auto names = variant_of(invalidated_bytes, G_VARIANT_TYPE_STRING_ARRAY);
  const gchar** invalidated = g_variant_get_strv(names.get(), nullptr);

  AdapterFields adapter;
  apply_adapter_changes(adapter, dict.get());
  DeviceFields device;
  device.address = "AA:BB:CC:DD:EE:FF";
  apply_device_changes(device, dict.get(), invalidated);
  auto events = device_change_events("hci0/dev_AA_BB", device, dict.get(), invalidated);
  for (const auto& event : events) FUZZ_CHECK(event.peripheral_id == "hci0/dev_AA_BB");
  auto name = primary_name(device);
  FUZZ_CHECK(to_properties(device).name == name);
  if (name) FUZZ_CHECK(g_utf8_validate(name->data(), static_cast<gssize>(name->size()), nullptr));
  ServiceFields service;
  apply_service_changes(service, dict.get());
  CharacteristicFields characteristic;
  apply_characteristic_changes(characteristic, dict.get());
  (void)battery_percentage(dict.get());
  g_free(invalidated);
  return 0;
}
