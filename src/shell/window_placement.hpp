#pragma once
// Where a floating window goes beside an anchor window: pure arithmetic over the anchor's and
// its monitor's geometry, so it can be checked without any windows.
#include <cstdint>

namespace quellmora::shell {

inline constexpr double kPlacementGap = 12;    // anchor edge to placed window
inline constexpr double kPlacementMargin = 8;  // placed window to every monitor edge

// The anchor window and its monitor as the platform reports them: physical pixels, with the
// anchor's scale factor (positive) to turn them into logical ones.
struct AnchorGeometry {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  double scale_factor = 1;
  std::int32_t monitor_x = 0;
  std::int32_t monitor_y = 0;
  std::uint32_t monitor_width = 0;
  std::uint32_t monitor_height = 0;
};

// The placed window's size in logical pixels.
struct PlacedSize {
  double width = 0;
  double height = 0;
};

// An outer top-left corner in logical pixels.
struct PlacementPoint {
  double x = 0;
  double y = 0;
  bool operator==(const PlacementPoint&) const = default;
};

// The floating windows' sizes: what they open at and what placement makes room for.
inline constexpr PlacedSize kOverlaySize{190, 104};
inline constexpr PlacedSize kEditorSize{460, 600};

// `value` limited to [minimum, maximum]; the minimum when the range is empty.
double clamp_window_axis(double value, double minimum, double maximum);

// Right of the anchor if that fits on its monitor, else left of it, else clamped inside the
// monitor; top level with the anchor's top, kept inside the monitor's height.
PlacementPoint place_beside(const AnchorGeometry& anchor, PlacedSize placed);

}  // namespace quellmora::shell
