/*
 * Computes a window position in logical pixels: place_beside divides the physical geometry by the
 * scale, then each axis is settled separately, with clamp_window_axis as the last resort.
 */
#include "shell/window_placement.hpp"

namespace quellmora::shell {
namespace {

struct LogicalArea {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// With a monitor 960 wide at 0 and a window 190 wide, highest_x is 762. An anchor at 100, 200
// wide, gives right = 312, which fits; an anchor at 700 gives 912, so left = 498 is used.
double place_horizontally(double anchor_x, double anchor_width, const LogicalArea& monitor,
                          double placed_width) {
  const double right = anchor_x + anchor_width + kPlacementGap;
  const double highest_x = monitor.x + monitor.width - placed_width - kPlacementMargin;
  if (right <= highest_x) return right;
  const double left = anchor_x - placed_width - kPlacementGap;
  if (left >= monitor.x + kPlacementMargin) return left;
  // Neither side fits. As right is past highest_x, the result is highest_x, or the left margin
  // when the window is too wide for the monitor.
  return clamp_window_axis(right, monitor.x + kPlacementMargin, highest_x);
}

double place_vertically(double anchor_y, const LogicalArea& monitor, double placed_height) {
  const double lowest_y = monitor.y + kPlacementMargin;
  const double highest_y = monitor.y + monitor.height - placed_height - kPlacementMargin;
  if (highest_y < lowest_y) return lowest_y;
  return clamp_window_axis(anchor_y, lowest_y, highest_y);
}

}  // namespace

double clamp_window_axis(double value, double minimum, double maximum) {
  if (maximum < minimum) return minimum;
  if (value < minimum) return minimum;
  if (value > maximum) return maximum;
  return value;
}

PlacementPoint place_beside(const AnchorGeometry& anchor, PlacedSize placed) {
  const double scale = anchor.scale_factor;
  const LogicalArea monitor{anchor.monitor_x / scale, anchor.monitor_y / scale,
                            anchor.monitor_width / scale, anchor.monitor_height / scale};
  return {place_horizontally(anchor.x / scale, anchor.width / scale, monitor, placed.width),
          place_vertically(anchor.y / scale, monitor, placed.height)};
}

}  // namespace quellmora::shell
