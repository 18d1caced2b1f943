#pragma once
// A recording exported for other tools, each file written whole or not at all: the CSV itself,
// its RR intervals as text, and TCX (TrainingCenterDatabase v2) with a heart rate per second.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/result.hpp"

namespace quellmora::recording {

// A copy of the recording as it is on disk.
Status export_csv(const std::filesystem::path& recording, const std::filesystem::path& destination);

// One RR interval in ms per line, three decimals as recorded, in order.
Status export_rr_text(const std::filesystem::path& recording,
                      const std::filesystem::path& destination);

struct TcxOptions {
  // The energy estimate, when the caller has one; the lap says 0 otherwise.
  std::optional<std::uint16_t> calories;
};

// One activity (Sport "Other") with one lap; a trackpoint for each second that has a rate, the
// last rate of that second. Rates of 0 and above 255 are left out: the schema cannot hold them.
Status export_tcx(const std::filesystem::path& recording, const std::filesystem::path& destination,
                  const TcxOptions& options = {});

}  // namespace quellmora::recording
