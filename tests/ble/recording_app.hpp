#pragma once
// An application handle that records every event and panel-item change in the order they came.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ble/app_handle.hpp"
#include "ble/records.hpp"

namespace quellmora::ble::testing {

inline constexpr const char* kPanelItemBpm = "panel-item:bpm";
inline constexpr const char* kPanelItemIdle = "panel-item:idle";
inline constexpr const char* kPanelItemWaiting = "panel-item:waiting";

struct Entry {
  std::string name;  // an event name, or kPanelItemBpm / kPanelItemIdle
  Json payload;      // the event's payload, the bpm, or null
};

class RecordingApp : public AppHandle {
 public:
  void emit(std::string_view event, const Json& payload) override {
    record({std::string(event), payload});
  }
  void update_heart_rate_tray_bpm(std::uint16_t bpm) override {
    // A slow panel keeps the caller busy, as a busy main thread would.
    if (auto delay = panel_item_delay.load(); delay.count() > 0) std::this_thread::sleep_for(delay);
    record({kPanelItemBpm, bpm});
  }
  void update_heart_rate_tray_idle() override { record({kPanelItemIdle, nullptr}); }
  void update_heart_rate_tray_waiting() override { record({kPanelItemWaiting, nullptr}); }

  std::vector<Entry> log() const {
    std::lock_guard lock(mutex_);
    return log_;
  }

  std::vector<std::string> names() const {
    std::vector<std::string> names;
    for (auto& entry : log()) names.push_back(entry.name);
    return names;
  }

  std::vector<Json> payloads(std::string_view name) const {
    std::vector<Json> payloads;
    for (auto& entry : log()) {
      if (entry.name == name) payloads.push_back(entry.payload);
    }
    return payloads;
  }

  std::size_t count(std::string_view name) const { return payloads(name).size(); }

  std::atomic<std::chrono::milliseconds> panel_item_delay{std::chrono::milliseconds(0)};

  void clear() {
    std::lock_guard lock(mutex_);
    log_.clear();
  }

  // True once the log satisfies `done`; false if it did not within the time.
  bool wait_until(const std::function<bool(const std::vector<Entry>&)>& done,
                  std::chrono::milliseconds within = std::chrono::seconds(3)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, within, [&] { return done(log_); });
  }

  bool wait_for_count(std::string_view name, std::size_t count,
                      std::chrono::milliseconds within = std::chrono::seconds(3)) const {
    return wait_until(
        [&](const std::vector<Entry>& log) {
          return static_cast<std::size_t>(std::ranges::count_if(
                     log, [&](const Entry& entry) { return entry.name == name; })) >= count;
        },
        within);
  }

 private:
  void record(Entry entry) {
    {
      std::lock_guard lock(mutex_);
      log_.push_back(std::move(entry));
    }
    changed_.notify_all();
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Entry> log_;
};

}  // namespace quellmora::ble::testing
