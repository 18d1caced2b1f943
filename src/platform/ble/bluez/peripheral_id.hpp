#pragma once
#include <string>
#include <string_view>

namespace quellmora::ble::bluez {

// The stable identifier of a peripheral: a name-based (version 5, SHA-1) UUID whose name is
// "<adapter address>/<device address>", both in upper-case colon form, in a namespace of our own.
// The same sensor seen through the same adapter therefore keeps its identifier across runs of the
// application and restarts of BlueZ, and no address is shown to the front end.
std::string peripheral_id(std::string_view adapter_address, std::string_view device_address);

}  // namespace quellmora::ble::bluez
