#include "recording/session_hrv.hpp"

#include <cmath>

namespace quellmora::recording {
namespace {

constexpr std::size_t kFewestBeats = 30;
// As in the live figures: a longer silence between notifications with RR means beats went
// unreported, so the next beat is no successor of the last.
constexpr std::int64_t kLongestGapMs = 3000;

double to_ms(double rr_1024) {
  return rr_1024 * 1000.0 / 1024.0;
}

}  // namespace

void SessionHrv::add(std::int64_t t_ms, std::span<const std::uint16_t> rr_1024) {
  if (rr_1024.empty()) return;
  if (last_rr_at_ && t_ms - *last_rr_at_ > kLongestGapMs) cleaner_.break_continuity();
  last_rr_at_ = t_ms;
  for (auto rr : rr_1024) {
    auto beat = cleaner_.take(rr);
    if (beat.verdict != insight::BeatVerdict::kClean) {
      ++excluded_;
      continue;
    }
    ++clean_;
    double delta = rr - mean_;
    mean_ += delta / static_cast<double>(clean_);
    squared_deviations_ += delta * (rr - mean_);
    if (beat.difference) {
      ++differences_;
      squared_differences_ += static_cast<double>(*beat.difference) * (*beat.difference);
    }
  }
}

SessionHrvFigures SessionHrv::figures() const {
  SessionHrvFigures figures;
  figures.beats = clean_;
  auto all = clean_ + excluded_;
  if (all > 0) figures.excluded_percent = 100.0 * double(excluded_) / double(all);
  if (clean_ < kFewestBeats || differences_ == 0) return figures;
  figures.rmssd_ms = to_ms(std::sqrt(squared_differences_ / double(differences_)));
  figures.sdnn_ms = to_ms(std::sqrt(squared_deviations_ / double(clean_ - 1)));
  return figures;
}

}  // namespace quellmora::recording
