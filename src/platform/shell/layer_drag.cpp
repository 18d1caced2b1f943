#include "platform/shell/layer_drag.hpp"

#include <cmath>

namespace quellmora::shell {

void LayerDrag::start(DragPoint position) {
  active_ = true;
  start_ = place_ = position;
  moved_x_ = moved_y_ = 0;
}

std::optional<DragPoint> LayerDrag::pointer_moved(double dx, double dy) {
  if (!active_) return std::nullopt;
  // Summed before rounding: many small motions add up to what the pointer travelled.
  moved_x_ += dx;
  moved_y_ += dy;
  DragPoint place{start_.x + static_cast<int>(std::lround(moved_x_)),
                  start_.y + static_cast<int>(std::lround(moved_y_))};
  if (place == place_) return std::nullopt;
  place_ = place;
  return place;
}

}  // namespace quellmora::shell
