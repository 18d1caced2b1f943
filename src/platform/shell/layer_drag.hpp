#pragma once
// Moving a window the compositor will not move for us (a layer-shell surface, placed by margins):
// the window follows the pointer device's motion from where it was when the drag began. The
// motion is the device's own, not positions on the surface, which compositors report in different
// frames while the surface moves under the pointer.
#include <optional>

namespace quellmora::shell {

struct DragPoint {
  int x = 0;
  int y = 0;
  bool operator==(const DragPoint&) const = default;
};

class LayerDrag {
 public:
  // `position`: the surface's place when the drag begins.
  void start(DragPoint position);
  void end() { active_ = false; }
  bool active() const { return active_; }

  // The pointer moved by `dx`, `dy`: the surface's new place, if it changed.
  std::optional<DragPoint> pointer_moved(double dx, double dy);

 private:
  bool active_ = false;
  DragPoint start_;
  DragPoint place_;
  double moved_x_ = 0;
  double moved_y_ = 0;
};

}  // namespace quellmora::shell
