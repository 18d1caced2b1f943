#pragma once
// Energy spent over a session: from the sensor's own running total when it sends one, else
// estimated from the rate with Keytel et al. (2005, without VO2max) when the user's sex, weight
// and age are known.
#include <cstdint>
#include <optional>

#include "insight/reading.hpp"

namespace quellmora::insight {

enum class Sex : std::uint8_t { kMale, kFemale };

// What the estimate needs of the user.
struct Body {
  Sex sex = Sex::kMale;
  double weight_kg = 0;
  int age_years = 0;
};

inline constexpr double kKilojoulesPerKilocalorie = 4.184;

// Keytel's kcal per minute at a rate, never below 0 (the formula goes negative at low rates).
double keytel_kcal_per_minute(const Body& body, Bpm bpm);

// The increase of the sensor's energy expended (uint16 kJ, counted from its own reset) since the
// first value seen. A value that goes down means the sensor was reset: counting goes on from the
// new value. 0xFFFF is where the sensor's count stops, so a value stuck there adds nothing more.
class SensorEnergy {
 public:
  // `counts` false: the value moves the base without adding to the total (time without contact).
  void take(std::uint16_t kj, bool counts);
  bool seen() const { return last_.has_value(); }
  std::uint64_t kj() const { return kj_; }
  double kcal() const { return kj_ / kKilojoulesPerKilocalorie; }

 private:
  std::optional<std::uint16_t> last_;
  std::uint64_t kj_ = 0;
};

}  // namespace quellmora::insight
