#include "platform/shell/gtk/gtk_app.hpp"

#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/glib/glib_ptr.hpp"
#include "platform/shell/gtk/display_backend.hpp"
#include "platform/shell/gtk/gtk_shell.hpp"

namespace quellmora::shell::gtk {
namespace {

[[noreturn]] void fatal(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

struct Startup {
  std::shared_ptr<GtkShell> shell;
  ShellConfig config;
  AppHandlers handlers;
  bool started = false;
};

void on_activate(GApplication*, gpointer data) {
  auto* startup = static_cast<Startup*>(data);
  if (startup->started) {  // launched again: the running instance comes forward
    if (startup->handlers.on_activate) startup->handlers.on_activate(*startup->shell);
    return;
  }
  startup->started = true;
  for (const auto& window : startup->config.windows)
    if (auto created = startup->shell->create_window(window); !created)
      fatal("error while setting up the application: " + created.error());
  if (startup->handlers.setup)
    if (auto status = startup->handlers.setup(*startup->shell); !status)
      fatal("error while setting up the application: " + status.error());
}

void on_quit(GSimpleAction*, GVariant*, gpointer application) {
  g_application_quit(G_APPLICATION(application));
}

// A session's end or a supervisor stops the app with SIGTERM, a terminal with SIGINT: it quits as
// from its menu rather than dying where it stands, so whatever a normal exit runs runs then too.
gboolean on_stop_signal(gpointer application) {
  g_application_quit(G_APPLICATION(application));
  return G_SOURCE_CONTINUE;
}

void quit_on_stop_signals(GtkApplication* application) {
  for (int signal : {SIGTERM, SIGINT}) g_unix_signal_add(signal, on_stop_signal, application);
}

void add_quit_action(GtkApplication* application) {
  glib::ObjectPtr<GSimpleAction> quit(g_simple_action_new("quit", nullptr));
  g_signal_connect(quit.get(), "activate", G_CALLBACK(on_quit), application);
  g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(quit.get()));
  const char* quit_accels[] = {"<Primary>q", nullptr};
  gtk_application_set_accels_for_action(application, "app.quit", quit_accels);
}

void on_show_main_window(GSimpleAction*, GVariant*, gpointer application) {
  g_application_activate(G_APPLICATION(application));
}

// What a click on one of the app's desktop notifications runs: what launching the app again does.
void add_show_action(GtkApplication* application) {
  glib::ObjectPtr<GSimpleAction> show(g_simple_action_new("show-main-window", nullptr));
  g_signal_connect(show.get(), "activate", G_CALLBACK(on_show_main_window), application);
  g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(show.get()));
}

// Owns the application id on the session bus, or finds the instance that does. Without a
// session bus the application runs on its own.
GtkApplication* register_application(const ShellConfig& config) {
  GtkApplication* application =
      gtk_application_new(config.application_id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(application), nullptr, &error)) {
    std::string text = error ? error->message : "unknown error";
    g_clear_error(&error);
    fatal("error while running the application: " + text);
  }
  return application;
}

}  // namespace

int run_app(const ShellConfig& config, AppHandlers handlers) {
  choose_display_backend();
  g_set_prgname(config.program_name.c_str());
  if (!gtk_init_check(nullptr, nullptr))
    fatal("error while running the application: cannot open the display");
  // On Wayland the windows' app id names the desktop entry, as docks and task switchers match it;
  // on X11 the window class does that (StartupWMClass).
  if (on_wayland()) g_set_prgname(config.application_id.c_str());
  g_set_application_name(config.product_name.c_str());
  gtk_window_set_default_icon_name(config.application_id.c_str());

  GtkApplication* application = register_application(config);
  if (g_application_get_is_remote(G_APPLICATION(application))) {
    // Another instance runs: it is asked to come forward, or left as it is.
    if (!config.raise_running_instance) return 0;
    return g_application_run(G_APPLICATION(application), 0, nullptr);
  }
  add_quit_action(application);
  add_show_action(application);
  quit_on_stop_signals(application);

  // Lives for the whole process: nothing is torn down on exit.
  auto* startup = new Startup{std::make_shared<GtkShell>(config, handlers, application), config,
                              std::move(handlers)};
  g_signal_connect(application, "activate", G_CALLBACK(on_activate), startup);
  return g_application_run(G_APPLICATION(application), 0, nullptr);
}

}  // namespace quellmora::shell::gtk
