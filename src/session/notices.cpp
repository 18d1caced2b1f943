/*
 * Turns successive snapshots of the session into desktop notices. update() refreshes the sensor's
 * label and then runs the checks for rate, link and battery, whose memory carries over between
 * calls. The link check works on transitions, so snapshots must arrive in order and none that
 * changes the link's state may be skipped.
 */
#include "session/notices.hpp"

namespace quellmora::session {
namespace {

insight::SensorContact contact_of(const Json& sample) {
  // Without a "contact" this is null, which equals neither text and so ends as kUnsupported.
  const Json& contact = sample.contains("contact") ? sample["contact"] : Json();
  if (contact == "on") return insight::SensorContact::kOn;
  if (contact == "off") return insight::SensorContact::kOff;
  return insight::SensorContact::kUnsupported;
}

// Prefers a non-empty name, then the id. The fallback is the previous label, so a notice can still
// name a sensor that has left the snapshot.
std::string label_of(const std::optional<Json>& device, const std::string& fallback) {
  if (device && device->is_object()) {
    const Json& name = device->value("name", Json());
    if (name.is_string() && !name.get<std::string>().empty()) return name.get<std::string>();
    const Json& id = device->value("id", Json());
    if (id.is_string()) return id.get<std::string>();
  }
  return fallback;
}

// A whole number from 0 to `most`, or none.
std::optional<unsigned> whole(const Json& record, const char* key, unsigned most) {
  // The record must be a JSON object, as value() throws on other types.
  const Json value = record.value(key, Json());
  // 72.0 is stored as a floating-point number and is refused, as is 101 where `most` is 100.
  if (!value.is_number_integer() || value.get<std::int64_t>() < 0 ||
      value.get<std::int64_t>() > most)
    return std::nullopt;
  return value.get<unsigned>();
}

insight::Millis steady_millis(TimePoint now) {
  return std::chrono::duration_cast<insight::Millis>(now.time_since_epoch());
}

}  // namespace

void NoticeWatch::set_rules(insight::AlertRules rules) {
  // Setting equal rules again must not replace the running HeartRateAlerts, which would lose what
  // it had gathered.
  if (rules == rules_) return;
  rules_ = rules;
  alerts_ = insight::HeartRateAlerts(rules);
}

Notices NoticeWatch::update(const Snapshot& shown, TimePoint now) {
  label_ = label_of(shown.device, label_);
  Notices told;
  // The list is evaluated left to right, which fixes the notices' order. Its elements are const,
  // so each is copied before being moved from.
  for (auto notice : {alert(shown, now), link(shown), battery(shown)})
    if (notice) told.push_back(std::move(*notice));
  return told;
}

std::optional<Notice> NoticeWatch::alert(const Snapshot& shown, TimePoint now) {
  std::optional<insight::Bpm> bpm;
  // A stale stream counts as not live, although its last sample is still read below.
  insight::StreamState stream{shown.live() && !shown.stale};
  if (!shown.samples.empty()) {
    const Json& sample = shown.samples.back();
    if (auto rate = whole(sample, "bpm", 0xFFFF)) bpm = static_cast<insight::Bpm>(*rate);
    stream.contact = contact_of(sample);
  }
  auto fired = alerts_.update(steady_millis(now), bpm, stream);
  if (!fired) return std::nullopt;
  bool high = fired->kind == insight::AlertKind::kHigh;
  auto threshold = high ? rules_.high.bpm : rules_.low.bpm;
  return Notice{kAlertNoticeId, high ? "心率过高" : "心率过低",
                "心率 " + std::to_string(fired->bpm) + "，已持续 5 秒" +
                    (high ? "高于 " : "低于 ") + std::to_string(threshold),
                true, false};
}

std::optional<Notice> NoticeWatch::link(const Snapshot& shown) {
  if (shown.live()) {
    was_live_ = true;
    lost_ = false;
    gave_up_told_ = false;
    // Only a loss that was told gets a return notice, so a first connection stays silent. Clearing
    // the flag keeps the following live snapshots silent too.
    if (!std::exchange(loss_told_, false)) return std::nullopt;
    return Notice{kLinkNoticeId, "传感器已重新连接", "「" + label_ + "」的心率又在更新", false,
                  true};
  }
  // Set on the first snapshot that is not live after a live one. It stays set because the
  // reconnection may show only in a later snapshot.
  if (std::exchange(was_live_, false)) lost_ = true;
  // Only a loss that the app works to undo is told: a disconnect by hand starts no reconnection.
  if (lost_ && (shown.reconnection || shown.keep_trying)) {
    lost_ = false;
    loss_told_ = true;
    return Notice{kLinkNoticeId, "传感器已断开", "「" + label_ + "」的连接已断开，正在自动重连",
                  false, true};
  }
  // The message can persist over many snapshots, so gave_up_told_ lets one notice through until
  // the link is live again. Clearing loss_told_ means a later connection by hand is not announced
  // as a return.
  if (shown.connection.message == kReconnectGaveUp && !std::exchange(gave_up_told_, true)) {
    loss_told_ = false;
    return Notice{kLinkNoticeId, "自动重连失败",
                  "未能重新连接「" + label_ + "」，请在主窗口中手动连接", false, true};
  }
  return std::nullopt;
}

std::optional<Notice> NoticeWatch::battery(const Snapshot& shown) {
  auto level = shown.battery ? whole(*shown.battery, "level", 100) : std::nullopt;
  // The battery rule is fed only valid levels; a missing or out-of-range one leaves its state
  // untouched.
  if (!level || !battery_.update(static_cast<std::uint8_t>(*level))) return std::nullopt;
  return Notice{kBatteryNoticeId, "传感器电量低",
                "「" + label_ + "」电量剩余 " + std::to_string(*level) + "%", false, true};
}

}  // namespace quellmora::session
