#pragma once
// The session's pace and the words it shows: the same as the main page has always shown.
#include <chrono>
#include <string>

#include "platform/async/time_source.hpp"

namespace quellmora::session {

using namespace std::chrono_literals;
using Duration = async::TimeSource::Duration;

inline constexpr std::size_t kMaxSamples = 60;
inline constexpr int kScanPolls = 30;
inline constexpr Duration kScanPollInterval = 1000ms;
inline constexpr int kReconnectAttempts = 12;
inline constexpr Duration kReconnectPause = 2500ms;
inline constexpr int kSearchTries = 4;
// "持续重连": after the quick attempts, one search this often, for at most this long.
inline constexpr Duration kKeepTryingInterval = 30s;
inline constexpr Duration kKeepTryingFor = 60min;
// A running stream that has said nothing for this long is shown as waiting for data.
inline constexpr Duration kStaleAfter = 5s;

inline constexpr const char* kNoError = "暂无错误";
inline constexpr const char* kReconnectNotFound = "Reconnect device not found";
inline constexpr const char* kReconnectGaveUp = "Auto reconnect failed, waiting for manual action";
inline constexpr const char* kScanningText = "正在扫描 Heart Rate Service";
inline constexpr const char* kScanFinished = "扫描已完成。";
inline constexpr const char* kScanStopped = "扫描已停止";
inline constexpr const char* kManualDisconnect = "用户手动断开";
inline constexpr const char* kPreparingConnect = "准备连接";

// The sensor searched for at start: the one named on the command line (`requested`), or the one
// that was live last time.
struct StartTarget {
  std::string id;
  std::string name;
  bool requested = false;
  bool operator==(const StartTarget&) const = default;
};

// "Auto reconnecting (3/12)"
std::string auto_reconnect_text(int attempt);
// "正在连接上次的设备「HR A」… (1/12)", or without "上次的设备" for a requested sensor.
std::string start_search_text(const StartTarget& target, int attempt);
std::string start_not_found_text(const StartTarget& target);
// "持续重连中：每 30 秒查找「HR A」（剩余 60 分钟）", the minutes left rounded up, at least 1.
std::string keep_trying_text(const std::string& label, Duration left);

}  // namespace quellmora::session
