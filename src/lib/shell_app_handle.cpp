#include "lib/shell_app_handle.hpp"

#include "events/event_names.hpp"
#include "shell/tray.hpp"

namespace quellmora::app {
namespace {

// Three display frames: nobody reads a figure that changes faster, the pages' drawing costs
// in proportion, and at sensor rates (10 Hz and below) nothing is coalesced.
constexpr auto kShowPeriod = std::chrono::milliseconds(50);
constexpr double kBurst = 4;

// What may replace a change of its own kind that still waits: the panel's value and the sample.
enum Coalesced { kKeep = 0, kPanelValue = 1, kSampleEvent = 2 };

}  // namespace

ShellAppHandle::ShellAppHandle(shell::Shell& shell, outputs::OutputsPtr outputs)
    : shell_(shell), outputs_(std::move(outputs)), waiting_(kShowPeriod, kBurst) {}

void ShellAppHandle::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  // Every sample reaches the outputs, whatever the pages are sent.
  if (outputs_) outputs_->on_event(event, payload);
  hand_over({Change::Kind::kEvent, std::string(event), payload});
}

void ShellAppHandle::update_heart_rate_tray_bpm(std::uint16_t bpm) {
  hand_over({Change::Kind::kTrayBpm, {}, {}, bpm});
}

void ShellAppHandle::update_heart_rate_tray_idle() {
  hand_over({Change::Kind::kTrayIdle, {}, {}, 0});
}

void ShellAppHandle::update_heart_rate_tray_waiting() {
  hand_over({Change::Kind::kTrayWaiting, {}, {}, 0});
}

void ShellAppHandle::hand_over(Change change) {
  int kind = kKeep;
  if (change.kind == Change::Kind::kTrayBpm || change.kind == Change::Kind::kTrayWaiting)
    kind = kPanelValue;
  else if (change.kind == Change::Kind::kEvent && change.event == events::kHeartRate)
    kind = kSampleEvent;
  // One hand-over per batch: the main thread takes everything that waits when it runs.
  if (waiting_.push(std::move(change), kind))
    shell_.post_to_main([self = shared_from_this()] { self->apply_waiting(); });
}

void ShellAppHandle::apply_waiting() {
  for (auto& change : waiting_.take_all()) apply(std::move(change));
}

void ShellAppHandle::apply(Change change) {
  // Events reach the pages through the main loop's queue; the panel's changes queue behind them
  // so that both keep the order they were made in.
  switch (change.kind) {
    case Change::Kind::kEvent:
      shell_.emit(change.event, change.payload);
      break;
    case Change::Kind::kTrayBpm:
      shell_.post_to_main([self = shared_from_this(), bpm = change.bpm] {
        app::update_heart_rate_tray_bpm(self->shell_, bpm);
      });
      break;
    case Change::Kind::kTrayIdle:
      shell_.post_to_main(
          [self = shared_from_this()] { app::update_heart_rate_tray_idle(self->shell_); });
      break;
    case Change::Kind::kTrayWaiting:
      shell_.post_to_main(
          [self = shared_from_this()] { app::update_heart_rate_tray_waiting(self->shell_); });
      break;
  }
}

ble::AppHandlePtr SharedAppHandle::for_shell(shell::Shell& shell) {
  std::lock_guard lock(mutex_);
  if (!handle_) handle_ = std::make_shared<ShellAppHandle>(shell, outputs_);
  return handle_;
}

}  // namespace quellmora::app
