/*
 * Turns the compositor's relative-pointer events into calls of a `Moved` function. `watch` obtains
 * the protocol's manager, asks it for an object tied to the seat's pointer and registers the new
 * RelativePointer as the listener's data, so a motion event reaches `report` on that instance. The
 * manager is shared between watches, while each instance owns its protocol object.
 */
#include "platform/shell/gtk/relative_pointer.hpp"

#include <cstring>
#include <utility>

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>

#include "relative-pointer-client.h"
#endif

namespace quellmora::shell::gtk {
namespace {

#ifdef GDK_WINDOWING_WAYLAND
// Called for each global the compositor announces; `data` is the address of the lookup's local
// `manager`, which stays null if the protocol is not among them.
void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  if (std::strcmp(interface, zwp_relative_pointer_manager_v1_interface.name) != 0) return;
  *static_cast<zwp_relative_pointer_manager_v1**>(data) =
      static_cast<zwp_relative_pointer_manager_v1*>(
          wl_registry_bind(registry, name, &zwp_relative_pointer_manager_v1_interface, 1));
}

void on_global_remove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener{on_global, on_global_remove};

// Looked up once, on a queue of its own so the toolkit's events wait; then served by the
// toolkit's queue like every other object of the connection.
zwp_relative_pointer_manager_v1* manager(wl_display* display) {
  // The initialiser runs once, with the display of the first call. A null result is kept too, so a
  // later call does not ask again.
  static zwp_relative_pointer_manager_v1* found = [display] {
    zwp_relative_pointer_manager_v1* manager = nullptr;
    wl_event_queue* queue = wl_display_create_queue(display);
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    // The registry inherits the wrapper's queue at creation, which leaves no moment when its
    // events could land on the default queue.
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
    wl_registry* registry = wl_display_get_registry(wrapper);
    wl_registry_add_listener(registry, &kRegistryListener, &manager);
    // Blocks until the compositor has answered, so `on_global` has seen the announced globals
    // before `manager` is read.
    wl_display_roundtrip_queue(display, queue);
    // The manager inherited the private queue through the registry. It must move to the default
    // queue before that one is destroyed, and the pointer objects made from it follow.
    if (manager) wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(manager), nullptr);
    wl_registry_destroy(registry);
    wl_proxy_wrapper_destroy(wrapper);
    wl_event_queue_destroy(queue);
    return manager;
  }();
  return found;
}

void on_relative_motion(void* data, zwp_relative_pointer_v1*, uint32_t, uint32_t, wl_fixed_t dx,
                        wl_fixed_t dy, wl_fixed_t, wl_fixed_t) {
  // Accelerated, as the pointer on screen moves.
  static_cast<RelativePointer*>(data)->report(wl_fixed_to_double(dx), wl_fixed_to_double(dy));
}

const zwp_relative_pointer_v1_listener kMotionListener{on_relative_motion};
#endif

}  // namespace

RelativePointer::RelativePointer(zwp_relative_pointer_v1* pointer, Moved moved)
    : pointer_(pointer), moved_(std::move(moved)) {}

RelativePointer::~RelativePointer() {
#ifdef GDK_WINDOWING_WAYLAND
  zwp_relative_pointer_v1_destroy(pointer_);
#endif
}

std::unique_ptr<RelativePointer> RelativePointer::watch(GdkDisplay* display, Moved moved) {
#ifdef GDK_WINDOWING_WAYLAND
  if (!GDK_IS_WAYLAND_DISPLAY(display)) return nullptr;
  auto* relative = manager(gdk_wayland_display_get_wl_display(display));
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* device = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!relative || !device) return nullptr;
  wl_pointer* pointer = gdk_wayland_device_get_wl_pointer(device);
  if (!pointer) return nullptr;
  std::unique_ptr<RelativePointer> watched(new RelativePointer(
      zwp_relative_pointer_manager_v1_get_relative_pointer(relative, pointer), std::move(moved)));
  // The listener keeps the raw address; returning the unique_ptr moves ownership, not the object.
  zwp_relative_pointer_v1_add_listener(watched->pointer_, &kMotionListener, watched.get());
  return watched;
#else
  (void)display;
  (void)moved;
  return nullptr;
#endif
}

}  // namespace quellmora::shell::gtk
