/*
 * Turns each raw sample into the figures shown beside the stream. take() feeds running
 * accumulators and copies their results into the snapshot; reset() must follow a lost link, or the
 * next stream would build on the old one.
 */
#include "session/stream_figures.hpp"

#include "platform/json_fields.hpp"

namespace quellmora::session {
namespace {

using json::member;

// A whole number in [0, 0xffff], or none.
std::optional<std::uint16_t> uint16_of(const Json& value) {
  if (!value.is_number_integer()) return std::nullopt;
  auto number = value.get<std::int64_t>();
  // Checked before the cast, which would wrap 70000 to 4464.
  if (number < 0 || number > 0xffff) return std::nullopt;
  return static_cast<std::uint16_t>(number);
}

// Refills the caller's buffer; a malformed entry is skipped and the others stay.
void read_rr(const Json& sample, std::vector<insight::Rr1024>& into) {
  into.clear();
  const Json& rr = member(sample, "rr_1024");
  if (!rr.is_array()) return;
  for (const auto& value : rr)
    if (auto interval = uint16_of(value)) into.push_back(*interval);
}

}  // namespace

insight::Millis millis_of(TimePoint at) {
  return std::chrono::duration_cast<insight::Millis>(at.time_since_epoch());
}

void StreamFigures::take(const Json& sample, insight::Millis at, Snapshot& shown) {
  read_rr(sample, rr_);
  hrv_.add(at, rr_);
  // Follows add(), so the figures include this sample.
  shown.hrv = hrv_.figures(insight::kLiveWindow, at);
  // A sample without a valid count leaves the last energy figure standing.
  if (auto kj = uint16_of(member(sample, "energy_kj"))) {
    energy_.take(*kj, true);
    shown.energy_kj_session = energy_.kj();
  }
  // Only a sensor that can tell says it is off the skin.
  const Json& contact = member(sample, "contact");
  shown.worn = !(contact.is_string() && contact.get<std::string>() == "off");
}

void StreamFigures::reset(Snapshot& shown) {
  *this = StreamFigures();
  shown.hrv.reset();
  shown.energy_kj_session.reset();
  shown.worn = true;
}

}  // namespace quellmora::session
