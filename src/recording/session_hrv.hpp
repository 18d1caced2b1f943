#pragma once
// Variability over a whole recording: RMSSD and SDNN of every clean beat, streamed, in constant
// memory. The live view's figures are rolling windows; a history needs one figure per session.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "insight/rr_cleaning.hpp"

namespace quellmora::recording {

struct SessionHrvFigures {
  std::optional<double> rmssd_ms;  // none below 30 clean beats
  std::optional<double> sdnn_ms;
  std::size_t beats = 0;  // clean beats
  double excluded_percent = 0;
  bool operator==(const SessionHrvFigures&) const = default;
};

class SessionHrv {
 public:
  // One notification's RR at its time since the start.
  void add(std::int64_t t_ms, std::span<const std::uint16_t> rr_1024);
  SessionHrvFigures figures() const;

 private:
  insight::RrCleaner cleaner_;
  std::optional<std::int64_t> last_rr_at_;
  std::size_t clean_ = 0, excluded_ = 0, differences_ = 0;
  double mean_ = 0, squared_deviations_ = 0;  // Welford's running variance, in 1/1024 s
  double squared_differences_ = 0;
};

}  // namespace quellmora::recording
