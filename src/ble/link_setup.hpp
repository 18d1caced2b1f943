#pragma once
// Bringing up the link to a sensor: another attempt after a failure that the radio's next try
// usually fixes, all attempts within one time limit, and failures said in words the user can act
// on.
#include <string>

#include "platform/ble/central.hpp"

namespace quellmora::ble {

inline constexpr const char* kStaleBondText = "配对信息已失效，请在系统蓝牙设置中移除该设备后重试";
inline constexpr const char* kTakenElsewhereText =
    "连接超时：该设备可能已连接到其他手机、应用或设备，请先在那里断开后重试";

// The user's text for a connect that failed for good. `advertising`: the sensor was heard in the
// latest scan, so it is near and switched on.
std::string connect_failure_text(const ConnectError& error, bool advertising);

// Connects unless the system already holds the link. Transient failures are tried again until
// `limit` has passed since the first attempt.
Task<Status> ensure_link(Peripheral& peripheral, Duration limit);

}  // namespace quellmora::ble
