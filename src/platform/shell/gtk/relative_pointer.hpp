#pragma once
// How far the pointer device moved, on Wayland: the compositor's relative-pointer protocol. A
// layer-shell surface the app moves itself follows this motion, which is the same whatever the
// surface did under the pointer; positions on the surface are not (compositors report them in
// the surface's frame at the press, or where the surface is now).
#include <gtk/gtk.h>

#include <functional>
#include <memory>

struct zwp_relative_pointer_v1;

namespace quellmora::shell::gtk {

class RelativePointer {
 public:
  using Moved = std::function<void(double dx, double dy)>;

  // Reports the motion of `display`'s pointer until destroyed; null where there is none to watch
  // (not Wayland, no pointer, or a compositor without the protocol).
  static std::unique_ptr<RelativePointer> watch(GdkDisplay* display, Moved moved);
  ~RelativePointer();
  RelativePointer(const RelativePointer&) = delete;
  RelativePointer& operator=(const RelativePointer&) = delete;

  void report(double dx, double dy) { moved_(dx, dy); }

 private:
  RelativePointer(zwp_relative_pointer_v1* pointer, Moved moved);
  zwp_relative_pointer_v1* pointer_;
  Moved moved_;
};

}  // namespace quellmora::shell::gtk
