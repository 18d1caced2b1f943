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

// What a facility gets: the calling window, its call, and the way to answer (some answer later).
struct FacilityCall {
  GtkShell& shell;
  GtkWebWindow& window;
  const CommandCall& call;
  const Reply& reply;
  gboolean system_prefers_dark;
};

using Facility = void (*)(FacilityCall&);

void reply_null(FacilityCall& f) {
  f.reply(Json(nullptr));
}

// A window query's answer, or its error as it is.
template <typename T, typename ToJson>
void reply_with(FacilityCall& f, const Result<T>& value, ToJson to_json) {
  f.reply(value ? Result<Json>(to_json(*value)) : failure(value.error()));
}

template <typename T>
Json as_json(const T& value) {
  return Json(value);
}

// Every facility the shell has, by name. A name that pages are allowed but that has no entry
// answers "unknown command".
const std::map<std::string, Facility, std::less<>>& facilities() {
  static const std::map<std::string, Facility, std::less<>> table{
      {"plugin:event|listen",
       [](FacilityCall& f) {
         auto event = text_argument(f.call, "event");
         if (!event) return f.reply(failure(event.error()));
         f.window.listen(*event);
         reply_null(f);
       }},
      {"plugin:event|unlisten",
       [](FacilityCall& f) {
         auto event = text_argument(f.call, "event");
         if (!event) return f.reply(failure(event.error()));
         f.window.listened_events().erase(*event);
         reply_null(f);
       }},
      {"plugin:event|emit",
       [](FacilityCall& f) {
         auto event = text_argument(f.call, "event");
         if (!event) return f.reply(failure(event.error()));
         f.shell.emit(*event, f.call.args.value("payload", Json(nullptr)));
         reply_null(f);
       }},
      {"plugin:window|start_dragging",
       [](FacilityCall& f) {
         start_dragging(f.window);
         reply_null(f);
       }},
      {"plugin:app|set_app_theme",
       [](FacilityCall& f) {
         Json theme = f.call.args.value("theme", Json(nullptr));
         gboolean dark = theme == "dark" ? TRUE : theme == "light" ? FALSE : f.system_prefers_dark;
         // Setting it, even to the value it has, makes GTK parse its whole theme again: about
         // 25 ms at every page start, which sets the appearance the app already has.
         GtkSettings* settings = gtk_settings_get_default();
         gboolean current = FALSE;
         g_object_get(settings, "gtk-application-prefer-dark-theme", &current, nullptr);
         if (!current != !dark)
           g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
         reply_null(f);
       }},
      {"plugin:opener|open_url",
       [](FacilityCall& f) {
         auto url = text_argument(f.call, "url");
         if (!url) return f.reply(failure(url.error()));
         open_url(*url, f.shell.config().opener_schemes, f.reply);
       }},
      {"plugin:app|version", [](FacilityCall& f) { f.reply(Json(f.shell.config().version)); }},
      {"plugin:app|name", [](FacilityCall& f) { f.reply(Json(f.shell.config().product_name)); }},
      {"plugin:app|identifier",
       [](FacilityCall& f) { f.reply(Json(f.shell.config().identifier)); }},
      {"plugin:window|scale_factor",
       [](FacilityCall& f) { reply_with(f, f.window.scale_factor(), as_json<double>); }},
      {"plugin:window|outer_position",
       [](FacilityCall& f) {
         reply_with(f, f.window.outer_position(), [](const PhysicalPosition& position) {
           return Json{{"x", position.x}, {"y", position.y}};
         });
       }},
      {"plugin:window|outer_size",
       [](FacilityCall& f) {
         reply_with(f, f.window.outer_size(), [](const PhysicalSize& size) {
           return Json{{"width", size.width}, {"height", size.height}};
         });
       }},
      {"plugin:window|inner_size",
       [](FacilityCall& f) {
         GtkAllocation allocation;
         gtk_widget_get_allocation(GTK_WIDGET(f.window.web_view()), &allocation);
         int scale = gtk_widget_get_scale_factor(GTK_WIDGET(f.window.gtk_window()));
         f.reply(Json{{"width", allocation.width * scale}, {"height", allocation.height * scale}});
       }},
      {"plugin:window|is_visible",
       [](FacilityCall& f) { reply_with(f, f.window.is_visible(), as_json<bool>); }},
      {"plugin:window|title",
       [](FacilityCall& f) { f.reply(Json(gtk_window_get_title(f.window.gtk_window()))); }},
  };
  return table;
}

}  // namespace

void GtkShell::run_facility(GtkWebWindow& window, const CommandCall& call, const Reply& reply) {
  if (!config_.allowed_facilities.contains(call.name))
    return reply(failure(call.name + " not allowed"));
  auto found = facilities().find(call.name);
  if (found == facilities().end()) return reply(failure("unknown command " + call.name));
  FacilityCall facility{*this, window, call, reply, system_prefers_dark_};
  found->second(facility);
}

}  // namespace quellmora::shell::gtk
