/*
 * Drives a simulated BlueZ over D-Bus and runs it as a child process. The steering methods pack
 * their arguments into a GVariant tuple and pass it to call(), which blocks for the reply and
 * turns a failure into an exception; two queries, for the bus name and for a characteristic's
 * property, bypass it and report failure as false. The control object is reached under the name
 * org.bluez itself, so steering needs a simulator that already owns that name. SimulatorProcess
 * forks the Python script, then polls for the name through a temporary SimulatorControl, both when
 * starting and when stopping.
 */
#include "bluez/simulator.hpp"

#include <algorithm>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace quellmora::testing {
namespace {

using glib::ErrorPtr;
using glib::ObjectPtr;
using glib::VariantPtr;
using namespace std::chrono_literals;

constexpr const char* kControlPath = "/com/quellmora/Simulator";
constexpr const char* kControlInterface = "com.quellmora.Simulator1";

// Opens a private connection instead of GLib's shared one, so closing it leaves other users of the
// bus alone. Both steps report into the same `raw`: without an address the second is skipped, and
// the first one's error reaches the exception.
glib::ObjectPtr<GDBusConnection> connect_system_bus() {
  GError* raw = nullptr;
  glib::CharsPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &raw));
  glib::ObjectPtr<GDBusConnection> bus;
  if (address) {
    // The message-bus flag makes GLib send the Hello call that a bus demands before it routes
    // messages.
    bus.reset(g_dbus_connection_new_for_address_sync(
        address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw));
  }
  glib::ErrorPtr error(raw);
  if (!bus) throw std::runtime_error("no test bus: " + glib::error_message(error.get()));
  return bus;
}

}  // namespace

SimulatorControl::SimulatorControl() : bus_(connect_system_bus()) {}

// Takes over `parameters` if the reference is floating, as g_variant_new returns it, so callers
// don't unref it. No reply type is demanded here; callers that unpack the reply must match its
// signature themselves. The call times out after 5000 ms.
glib::VariantPtr SimulatorControl::call(const char* method, GVariant* parameters) {
  GError* raw = nullptr;
  glib::VariantPtr reply(g_dbus_connection_call_sync(bus_.get(), "org.bluez", kControlPath,
                                                     kControlInterface, method, parameters, nullptr,
                                                     G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &raw));
  glib::ErrorPtr error(raw);
  if (!reply) {
    throw std::runtime_error(std::string("simulator ") + method + ": " +
                             glib::error_message(error.get()));
  }
  return reply;
}

// Asks the bus daemon, not the simulator, so it works while nobody owns org.bluez. A failed call
// counts as "not owned", which lets the polling loops simply try again.
bool SimulatorControl::bluez_on_bus() {
  glib::VariantPtr reply(g_dbus_connection_call_sync(
      bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", "org.bluez"), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
  gboolean owned = FALSE;
  if (reply) g_variant_get(reply.get(), "(b)", &owned);
  return owned;
}

void SimulatorControl::reset() {
  call("Reset", nullptr);
}

void SimulatorControl::drop_link(const std::string& address) {
  call("DropLink", g_variant_new("(s)", address.c_str()));
}

void SimulatorControl::set_rate(const std::string& address, double hz) {
  call("SetRate", g_variant_new("(sd)", address.c_str(), hz));
}

// A bool passed through varargs becomes an int, which is what the "b" format reads as gboolean.
void SimulatorControl::set_notify_paused(const std::string& address, bool paused) {
  call("SetNotifyPaused", g_variant_new("(sb)", address.c_str(), paused));
}

void SimulatorControl::stall_notify(const std::string& address) {
  call("StallNotify", g_variant_new("(s)", address.c_str()));
}

void SimulatorControl::set_in_range(const std::string& address, bool in_range) {
  call("SetInRange", g_variant_new("(sb)", address.c_str(), in_range));
}

void SimulatorControl::set_acquire_notify(const std::string& address, const std::string& mode) {
  call("SetAcquireNotify", g_variant_new("(ss)", address.c_str(), mode.c_str()));
}

bool SimulatorControl::notify_acquired(const std::string& address) {
  // Builds the object path, where colons are not allowed: C0:FF:EE:00:00:01 becomes
  // /org/bluez/hci0/dev_C0_FF_EE_00_00_01/service000a/char000b.
  auto path = "/org/bluez/hci0/dev_" + address + "/service000a/char000b";
  std::replace(path.begin(), path.end(), ':', '_');
  GError* raw = nullptr;
  glib::VariantPtr reply(g_dbus_connection_call_sync(
      bus_.get(), "org.bluez", path.c_str(), "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.bluez.GattCharacteristic1", "NotifyAcquired"),
      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &raw));
  glib::ErrorPtr error(raw);
  if (!reply) return false;  // not listed, as in an older BlueZ
  // The reply is a tuple holding a variant, so it takes two steps to reach the boolean: first the
  // child, then what that child wraps.
  glib::VariantPtr value(g_variant_get_child_value(reply.get(), 0));
  value.reset(g_variant_get_variant(value.get()));
  return g_variant_get_boolean(value.get());
}

void SimulatorControl::set_failure(const std::string& address, const std::string& method,
                                   const std::string& mode, std::uint32_t delay_ms) {
  call("SetFailure",
       g_variant_new("(sssu)", address.c_str(), method.c_str(), mode.c_str(), delay_ms));
}

void SimulatorControl::set_adapter(bool present, bool powered) {
  call("SetAdapter", g_variant_new("(bb)", present, powered));
}

void SimulatorControl::reappear(const std::string& old_address, const std::string& new_address) {
  call("Reappear", g_variant_new("(ss)", old_address.c_str(), new_address.c_str()));
}

void SimulatorControl::send_measurement(const std::string& address,
                                        const std::vector<std::uint8_t>& value) {
  // The bytes are copied into the variant, and "@ay" below hands that finished array over as it
  // is.
  auto bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, value.data(), value.size(), 1);
  call("SendMeasurement", g_variant_new("(s@ay)", address.c_str(), bytes));
}

std::string SimulatorControl::add_sensor(const std::string& keys_text) {
  // The text must parse as GVariant text, because GLib aborts the program on a parse error. The
  // one-element tuple then forms the argument list of the call.
  GVariant* keys = g_variant_new_parsed(keys_text.c_str());
  auto reply = call("AddSensor", g_variant_new_tuple(&keys, 1));
  const gchar* address = nullptr;
  // "&s" borrows the string from `reply`; returning it as std::string copies it before the reply
  // is released.
  g_variant_get(reply.get(), "(&s)", &address);
  return address;
}

std::map<std::string, std::uint32_t> SimulatorControl::stats() {
  auto reply = call("Stats", nullptr);
  std::map<std::string, std::uint32_t> counts;
  GVariantIter* iter = nullptr;
  g_variant_get(reply.get(), "(a{sv})", &iter);
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  // The key is borrowed, but the value comes with a reference of its own, hence the unref on each
  // pass. Entries that aren't uint32 are left out of the result.
  while (g_variant_iter_next(iter, "{&sv}", &key, &value)) {
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
      counts[key] = g_variant_get_uint32(value);
    }
    g_variant_unref(value);
  }
  g_variant_iter_free(iter);
  return counts;
}

SimulatorProcess::SimulatorProcess(std::vector<std::string> arguments)
    : arguments_(std::move(arguments)) {}

SimulatorProcess::~SimulatorProcess() {
  // pid_ is -1 before start() and after stop(), and kill() with -1 would signal every process the
  // user may signal.
  if (pid_ > 0) stop();
}

void SimulatorProcess::start() {
  const char* python = std::getenv("BLUEZ_SIM_PYTHON");
  std::vector<std::string> argv = {python ? python : "/usr/bin/python3",
                                   std::string(QUELLMORA_BLUEZ_SIM_DIR) + "/bluez_sim.py"};
  argv.insert(argv.end(), arguments_.begin(), arguments_.end());
  pid_ = fork();
  if (pid_ == 0) {
    std::vector<char*> raw;
    for (auto& argument : argv) raw.push_back(argument.data());
    raw.push_back(nullptr);
    // execv does not search PATH, so BLUEZ_SIM_PYTHON has to be a path. If it fails, _exit leaves
    // without running the parent's exit handlers in the child, and the parent notices through the
    // timeout below.
    execv(raw[0], raw.data());
    _exit(127);
  }
  SimulatorControl control;
  // Up to 200 waits of 50 ms, about 10 seconds. On the exception pid_ stays set, so the destructor
  // still ends the child.
  for (int i = 0; i < 200 && !control.bluez_on_bus(); ++i) std::this_thread::sleep_for(50ms);
  if (!control.bluez_on_bus()) throw std::runtime_error("simulator did not take org.bluez");
}

void SimulatorProcess::stop() {
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  // Cleared before the control connection is made, since that may throw and the reaped pid must
  // not be signalled again.
  pid_ = -1;
  SimulatorControl control;
  for (int i = 0; i < 200 && control.bluez_on_bus(); ++i) std::this_thread::sleep_for(50ms);
}

}  // namespace quellmora::testing
