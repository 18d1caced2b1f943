#include "platform/shell/gtk/gtk_app.hpp"

#include <cstdio>
#include <cstdlib>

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
  if (startup->started) return;  // a second activation only re-presents what exists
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

}  // namespace

int run_app(const ShellConfig& config, AppHandlers handlers) {
  if (!gtk_init_check(nullptr, nullptr))
    fatal("error while running the application: cannot open the display");
  g_set_application_name(config.product_name.c_str());

  GtkApplication* application =
      gtk_application_new(config.identifier.c_str(), G_APPLICATION_NON_UNIQUE);
  GSimpleAction* quit = g_simple_action_new("quit", nullptr);
  g_signal_connect(quit, "activate", G_CALLBACK(on_quit), application);
  g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(quit));
  g_object_unref(quit);
  const char* quit_accels[] = {"<Primary>q", nullptr};
  gtk_application_set_accels_for_action(application, "app.quit", quit_accels);

  // Lives for the whole process: nothing is torn down on exit.
  auto* startup = new Startup{std::make_shared<GtkShell>(config, handlers, application), config,
                              std::move(handlers)};
  g_signal_connect(application, "activate", G_CALLBACK(on_activate), startup);
  return g_application_run(G_APPLICATION(application), 0, nullptr);
}

}  // namespace quellmora::shell::gtk
