// The process's assembly on this platform: GTK/WebKitGTK for the shell, BlueZ for Bluetooth.
#include "run.hpp"

#include <pthread.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <variant>
#include <vector>

#include "insight/insight_settings.hpp"
#include "lib/app.hpp"
#include "outputs/outputs.hpp"
#include "outputs/text_file_output.hpp"
#include "platform/async/thread_pool.hpp"
#include "platform/ble/bluez/bluez_central.hpp"
#include "platform/shell/gtk/embedded_assets.hpp"
#include "platform/shell/gtk/gtk_app.hpp"
#include "shell/app_config.hpp"
#include "shell/launch_options.hpp"
#include "shell/remembered_visibility.hpp"
#include "shell/start_connection.hpp"

namespace quellmora::app {
namespace {

constexpr std::size_t kConfigThreadStack = 8 * 1024 * 1024;

struct ConfigJob {
  shell::LaunchOptions launch;
  Result<shell::AppConfig> config = failure("not built");
};

void* build_config(void* data) {
  auto* job = static_cast<ConfigJob*>(data);
  job->config = shell::build_app_config(job->launch);
  return nullptr;
}

// Builds the configuration on a thread of its own with an 8 MiB stack and waits for it.
shell::AppConfig build_config_on_its_own_thread(const shell::LaunchOptions& launch) {
  ConfigJob job{launch};
  pthread_attr_t attributes;
  pthread_t thread;
  bool started = pthread_attr_init(&attributes) == 0 &&
                 pthread_attr_setstacksize(&attributes, kConfigThreadStack) == 0 &&
                 pthread_create(&thread, &attributes, build_config, &job) == 0;
  if (!started) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    std::abort();
  }
  pthread_attr_destroy(&attributes);
  pthread_join(thread, nullptr);
  if (!job.config) {
    std::fprintf(stderr, "failed to create the application's generated configuration: %s\n",
                 job.config.error().c_str());
    std::exit(101);
  }
  return std::move(*job.config);
}

std::optional<outputs::Asset> find_page_file(std::string_view path) {
  const auto* asset = shell::gtk::find_embedded_asset(path);
  if (!asset) return std::nullopt;
  return outputs::Asset{asset->mime_type,
                        {reinterpret_cast<const char*>(asset->data), asset->size}};
}

outputs::OutputsPtr start_outputs(std::shared_ptr<settings::SettingsStore> store) {
  return std::make_shared<outputs::Outputs>(outputs::OutputsOptions{
      .store = store,
      .assets = find_page_file,
      .default_text_file = outputs::default_text_file(),
  });
}

// Ends the process for --help, --version and a wrong command line.
shell::LaunchOptions read_command_line(int argc, char** argv) {
  std::vector<std::string_view> arguments(argv + std::min(argc, 1), argv + argc);
  auto parsed = shell::parse_launch_options(arguments, shell::app_identity().version);
  if (auto* options = std::get_if<shell::LaunchOptions>(&parsed)) return *options;
  const auto& exit = std::get<shell::LaunchExit>(parsed);
  std::fputs(exit.text.c_str(), exit.status == 0 ? stdout : stderr);
  std::exit(exit.status);
}

}  // namespace

int run(int argc, char** argv) {
  shell::LaunchOptions launch = read_command_line(argc, argv);
  // Lives until the process ends: nothing is torn down on exit.
  auto* pool = new async::ThreadPool(2);
  auto ble_runtime = std::make_shared<ble::SharedBleRuntime>(
      ble::make_bluez_central(pool->executor()), pool->executor());
  // One store for the whole file: each section's owner writes the document through it.
  auto store = std::make_shared<settings::SettingsStore>(settings::default_settings_file());
  auto outputs = start_outputs(store);
  auto start = std::make_shared<shell::StartConnection>(store, launch.connect);
  auto session = std::make_shared<SessionWiring>(
      start, async::real_time(),
      insight::insight_settings_from_json(store->section(insight::kInsightSection)));
  shell::AppHandlers handlers = make_app_handlers(
      ble_runtime, outputs, start, std::make_shared<shell::RememberedVisibility>(store), session);
  shell::AppConfig config = build_config_on_its_own_thread(launch);
  int status = shell::gtk::run_app(config.shell, std::move(handlers));
  // Quit from the menu, SIGTERM or SIGINT: a streaming program must not go on showing the last
  // value as live, nor the session go on reconnecting.
  session->stop();
  outputs->finish();
  std::fflush(stdout);
  std::fflush(stderr);
#if defined(__SANITIZE_ADDRESS__)
  // _Exit skips the leak check LeakSanitizer runs at exit, so a sanitizer build runs it here.
  __lsan_do_leak_check();
#endif
  std::_Exit(status);
}

}  // namespace quellmora::app
