// The shell's own facilities that pages call as "plugin:<area>|<name>": events, window drags,
// the application's appearance, the URL opener and read-only queries.
#include <map>

#include "platform/shell/gtk/display_backend.hpp"
#include "platform/shell/gtk/gtk_shell.hpp"
#include "platform/shell/gtk/url_opener.hpp"

namespace quellmora::shell::gtk {
namespace {

Result<std::string> text_argument(const CommandCall& call, const char* key) {
  if (!call.args.contains(key) || !call.args[key].is_string())
    return failure("invalid args `" + std::string(key) + "` for command `" + call.name +
                   "`: expected a string");
  return call.args[key].get<std::string>();
}

// The page asks after its own press: the drag starts from that press, with its button and time,
// so the window manager (or compositor) ties it to the grab the press began.
void start_dragging(GtkWebWindow& window) {
  if (is_layer_surface(window.gtk_window())) return window.start_layer_drag();
  GtkWebWindow::Press press;
  if (window.last_press()) {
    press = *window.last_press();
  } else {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window.gtk_window()));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    gdk_device_get_position(pointer, nullptr, &press.x_root, &press.y_root);
  }
  gtk_window_begin_move_drag(window.gtk_window(), static_cast<gint>(press.button), press.x_root,
                             press.y_root, press.time);
}

Result<Json> window_query(GtkWebWindow& window, const std::string& name) {
  if (name == "plugin:window|scale_factor") {
    auto scale = window.scale_factor();
    return scale ? Result<Json>(*scale) : failure(scale.error());
  }
  if (name == "plugin:window|outer_position") {
    auto position = window.outer_position();
    if (!position) return failure(position.error());
    return Json{{"x", position->x}, {"y", position->y}};
  }
  if (name == "plugin:window|outer_size") {
    auto size = window.outer_size();
    if (!size) return failure(size.error());
    return Json{{"width", size->width}, {"height", size->height}};
  }
  if (name == "plugin:window|inner_size") {
    GtkAllocation allocation;
    gtk_widget_get_allocation(GTK_WIDGET(window.web_view()), &allocation);
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window.gtk_window()));
    return Json{{"width", allocation.width * scale}, {"height", allocation.height * scale}};
  }
  if (name == "plugin:window|is_visible") {
    auto visible = window.is_visible();
    return visible ? Result<Json>(*visible) : failure(visible.error());
  }
  if (name == "plugin:window|title") return Json(gtk_window_get_title(window.gtk_window()));
  return failure("unknown command " + name);
}

}  // namespace

void GtkShell::run_facility(GtkWebWindow& window, const CommandCall& call, const Reply& reply) {
  const auto& name = call.name;
  if (!config_.allowed_facilities.contains(name)) {
    reply(failure(name + " not allowed"));
    return;
  }
  if (name == "plugin:event|listen" || name == "plugin:event|unlisten") {
    auto event = text_argument(call, "event");
    if (!event) return reply(failure(event.error()));
    if (name == "plugin:event|listen") {
      window.listen(*event);
    } else {
      window.listened_events().erase(*event);
    }
    return reply(Json(nullptr));
  }
  if (name == "plugin:event|emit") {
    auto event = text_argument(call, "event");
    if (!event) return reply(failure(event.error()));
    emit(*event, call.args.value("payload", Json(nullptr)));
    return reply(Json(nullptr));
  }
  if (name == "plugin:window|start_dragging") {
    start_dragging(window);
    return reply(Json(nullptr));
  }
  if (name == "plugin:app|set_app_theme") {
    Json theme = call.args.value("theme", Json(nullptr));
    gboolean dark = theme == "dark" ? TRUE : theme == "light" ? FALSE : system_prefers_dark_;
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
    return reply(Json(nullptr));
  }
  if (name == "plugin:opener|open_url") {
    auto url = text_argument(call, "url");
    if (!url) return reply(failure(url.error()));
    return open_url(*url, config_.opener_schemes, reply);
  }
  if (name == "plugin:app|version") return reply(Json(config_.version));
  if (name == "plugin:app|name") return reply(Json(config_.product_name));
  if (name == "plugin:app|identifier") return reply(Json(config_.identifier));
  if (name.rfind("plugin:window|", 0) == 0) return reply(window_query(window, name));
  reply(failure("unknown command " + name));
}

}  // namespace quellmora::shell::gtk
