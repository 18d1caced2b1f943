#pragma once
// What the desktop is told when the user may not be looking: an alert of the rate at any time; a
// lost link, its return, a reconnection that gave up and a low sensor battery only while the main
// window is hidden (it shows all of these itself), which whoever delivers them checks.
#include <optional>
#include <string>
#include <vector>

#include "insight/alerts.hpp"
#include "session/snapshot.hpp"

namespace quellmora::session {

// A later notice with the same id replaces the one shown.
inline constexpr const char* kAlertNoticeId = "heart-rate-alert";
inline constexpr const char* kLinkNoticeId = "link";
inline constexpr const char* kBatteryNoticeId = "battery";

struct Notice {
  std::string id;
  std::string title;
  std::string body;
  // An alert of the rate: urgent, and with a sound when the user wants one.
  bool alert = false;
  // Dropped while the main window is shown.
  bool only_while_hidden = false;
  bool operator==(const Notice&) const = default;
};

using Notices = std::vector<Notice>;

class NoticeWatch {
 public:
  explicit NoticeWatch(insight::AlertRules rules = {}) : alerts_(rules) {}
  void set_rules(insight::AlertRules rules);
  // After each change of the shown state, in order.
  Notices update(const Snapshot& shown, TimePoint now);
  // A new session began: a low battery is told again.
  void new_session() { battery_.new_session(); }

 private:
  std::optional<Notice> alert(const Snapshot& shown, TimePoint now);
  std::optional<Notice> link(const Snapshot& shown);
  std::optional<Notice> battery(const Snapshot& shown);

  insight::AlertRules rules_;
  insight::HeartRateAlerts alerts_;
  insight::LowBatteryRule battery_;
  bool was_live_ = false;
  // The link was lost and no reconnection has shown yet.
  bool lost_ = false;
  // A lost link was told and its return not yet.
  bool loss_told_ = false;
  bool gave_up_told_ = false;
  std::string label_;
};

}  // namespace quellmora::session
