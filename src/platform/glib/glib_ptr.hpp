#pragma once
// Owning holders for GLib and GObject values (and any C value with a release function), so every
// reference is released exactly once.
#include <gio/gio.h>

#include <memory>
#include <string>

namespace quellmora::glib {

template <auto Release>
struct Deleter {
  template <class T>
  void operator()(T* pointer) const {
    if (pointer) Release(pointer);
  }
};

// A C value released by `Release`: Owned<cairo_t, cairo_destroy>.
template <class T, auto Release>
using Owned = std::unique_ptr<T, Deleter<Release>>;

template <class T>
using ObjectPtr = std::unique_ptr<T, Deleter<g_object_unref>>;
using VariantPtr = std::unique_ptr<GVariant, Deleter<g_variant_unref>>;
using ErrorPtr = std::unique_ptr<GError, Deleter<g_error_free>>;
using CharsPtr = std::unique_ptr<gchar, Deleter<g_free>>;
using StrvPtr = std::unique_ptr<gchar*, Deleter<g_strfreev>>;
using MainContextPtr = std::unique_ptr<GMainContext, Deleter<g_main_context_unref>>;
using MainLoopPtr = std::unique_ptr<GMainLoop, Deleter<g_main_loop_unref>>;

// Takes a new reference (sinking a floating one) so the holder owns it.
inline VariantPtr hold(GVariant* value) {
  return VariantPtr(value ? g_variant_ref_sink(value) : nullptr);
}

// A second owning reference to the same object.
template <class T>
ObjectPtr<T> share(T* object) {
  return ObjectPtr<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

inline std::string error_message(const GError* error) {
  return error && error->message ? error->message : "unknown error";
}

}  // namespace quellmora::glib
