#include "lib/shell_app_handle.hpp"

#include <asio/steady_timer.hpp>

#include "events/event_names.hpp"
#include "shell/app_config.hpp"
#include "shell/panel_item.hpp"

namespace quellmora::app {
namespace {

// Three display frames: nobody reads a figure that changes faster, the pages' drawing costs
// in proportion, and at sensor rates (10 Hz and below) nothing waits.
constexpr auto kShowPeriod = std::chrono::milliseconds(50);
constexpr double kBurst = 4;

// What may replace a change of its own kind that still waits: the panel's value, the sample and
// the session's sample delta.
enum Coalesced { kKeep = 0, kPanelValue = 1, kSampleEvent = 2, kSessionSample = 3 };

int coalesced_kind(std::string_view event, const shell::Json& payload) {
  if (event == events::kHeartRate) return kSampleEvent;
  if (event == events::kSessionSnapshot && payload.is_object() &&
      payload.value("type", "") == "sample")
    return kSessionSample;
  return kKeep;
}

}  // namespace

RunAt run_at_on(async::Executor executor) {
  return [executor](std::chrono::steady_clock::time_point at, std::function<void()> work) {
    auto timer = std::make_shared<asio::steady_timer>(executor, at);
    timer->async_wait([timer, work = std::move(work)](std::error_code error) {
      if (!error) work();
    });
  };
}

ShellAppHandle::ShellAppHandle(shell::Shell& shell, outputs::OutputsPtr outputs, RunAt run_at,
                               EventTap tap)
    : shell_(shell),
      outputs_(std::move(outputs)),
      run_at_(std::move(run_at)),
      tap_(std::move(tap)),
      waiting_(kShowPeriod, kBurst) {}

void ShellAppHandle::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  // The outputs follow the session, every sample of it, whatever the pages are sent.
  if (outputs_ && event == events::kSessionSnapshot) outputs_->show_session(payload);
  if (tap_) tap_(event, payload);
  hand_over({Change::Kind::kEvent, std::string(event), payload});
}

void ShellAppHandle::run_in_order(std::function<void()> work) {
  hand_over({Change::Kind::kWork, {}, {}, 0, std::move(work)});
}

void ShellAppHandle::notify(const session::Notice& notice, bool sound) {
  run_in_order([self = shared_from_this(), notice, sound] {
    if (notice.only_while_hidden) {
      auto main = self->shell_.find_window(shell::kMainWindowLabel);
      auto visible = main ? main->is_visible() : Result<bool>(false);
      if (visible && *visible) return;
    }
    self->shell_.notify({notice.id, notice.title, notice.body, notice.alert, sound});
  });
}

void ShellAppHandle::update_heart_rate_tray_bpm(std::uint16_t bpm) {
  hand_over({Change::Kind::kPanelItemBpm, {}, {}, bpm});
}

void ShellAppHandle::update_heart_rate_tray_idle() {
  hand_over({Change::Kind::kPanelItemIdle, {}, {}, 0});
}

void ShellAppHandle::update_heart_rate_tray_waiting() {
  hand_over({Change::Kind::kPanelItemWaiting, {}, {}, 0});
}

void ShellAppHandle::hand_over(Change change) {
  int kind = kKeep;
  if (change.kind == Change::Kind::kPanelItemBpm || change.kind == Change::Kind::kPanelItemWaiting)
    kind = kPanelValue;
  else if (change.kind == Change::Kind::kEvent)
    kind = coalesced_kind(change.event, change.payload);
  // One hand-over per batch: the main thread takes everything due when it runs.
  run_waiting_at(waiting_.push(std::move(change), kind));
}

void ShellAppHandle::run_waiting_at(std::optional<std::chrono::steady_clock::time_point> at) {
  if (!at) return;
  auto run = [self = shared_from_this()] {
    self->shell_.post_to_main([self] { self->apply_waiting(); });
  };
  if (run_at_ && *at > std::chrono::steady_clock::now())
    run_at_(*at, std::move(run));
  else
    run();
}

void ShellAppHandle::apply_waiting() {
  auto now =
      run_at_ ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point::max();
  auto taken = waiting_.take_due(now);
  for (auto& change : taken.values) apply(std::move(change));
  run_waiting_at(taken.next);
}

void ShellAppHandle::apply(Change change) {
  // Events reach the pages through the main loop's queue; the panel's changes queue behind them
  // so that both keep the order they were made in.
  switch (change.kind) {
    case Change::Kind::kEvent:
      shell_.emit(change.event, change.payload);
      break;
    case Change::Kind::kPanelItemBpm:
      shell_.post_to_main([self = shared_from_this(), bpm = change.bpm] {
        shell::update_heart_rate_tray_bpm(self->shell_, bpm);
      });
      break;
    case Change::Kind::kPanelItemIdle:
      shell_.post_to_main(
          [self = shared_from_this()] { shell::update_heart_rate_tray_idle(self->shell_); });
      break;
    case Change::Kind::kPanelItemWaiting:
      shell_.post_to_main(
          [self = shared_from_this()] { shell::update_heart_rate_tray_waiting(self->shell_); });
      break;
    case Change::Kind::kWork:
      change.work();
      break;
  }
}

std::shared_ptr<ShellAppHandle> SharedAppHandle::for_shell(shell::Shell& shell) {
  std::lock_guard lock(mutex_);
  if (!handle_) handle_ = std::make_shared<ShellAppHandle>(shell, outputs_, run_at_, tap_);
  return handle_;
}

}  // namespace quellmora::app
