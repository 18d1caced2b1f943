/*
 * Builds the lines of text shown while a sensor is searched for. It keeps no state: the attempt
 * total and the search interval are printed from the constants in the header, so changing one of
 * those changes the wording too.
 */
#include "session/texts.hpp"

namespace quellmora::session {
namespace {

std::string label_of(const StartTarget& target) {
  return target.name.empty() ? target.id : target.name;
}

std::string progress(int attempt) {
  return "(" + std::to_string(attempt) + "/" + std::to_string(kReconnectAttempts) + ")";
}

}  // namespace

std::string auto_reconnect_text(int attempt) {
  return "Auto reconnecting " + progress(attempt);
}

std::string start_search_text(const StartTarget& target, int attempt) {
  std::string label = "「" + label_of(target) + "」";
  std::string what = target.requested ? label : "上次的设备" + label;
  return "正在连接" + what + "… " + progress(attempt);
}

std::string start_not_found_text(const StartTarget& target) {
  return "没有找到「" + label_of(target) +
         "」：请确认它已开启并在附近，然后点击“查找附近的蓝牙设备”";
}

std::string keep_trying_text(const std::string& label, Duration left) {
  // Rounds up: 61 seconds left reads as 2 minutes. With no time left this gives 0, which the max
  // below lifts to 1.
  auto minutes = std::chrono::ceil<std::chrono::minutes>(left).count();
  auto interval = std::chrono::duration_cast<std::chrono::seconds>(kKeepTryingInterval).count();
  return "持续重连中：每 " + std::to_string(interval) + " 秒查找「" + label + "」（剩余 " +
         std::to_string(std::max<long long>(1, minutes)) + " 分钟）";
}

}  // namespace quellmora::session
