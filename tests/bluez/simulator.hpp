#pragma once
// Steering the simulated BlueZ from tests: its control interface, and starting or stopping a
// simulator process of the test's own.
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/glib/glib_ptr.hpp"

namespace quellmora::testing {

inline const std::string kAdapterAddress = "00:1A:7D:DA:71:13";
inline const std::string kSensorA = "C0:FF:EE:00:00:01";  // "Quellmora HR"
inline const std::string kSensorB = "C0:FF:EE:00:00:02";  // "Pulse Strap", 180d in ServiceData
inline const std::string kLamp = "C0:FF:EE:00:00:99";     // "Desk Lamp", no heart rate

// Synchronous calls on a bus connection of its own (DBUS_SYSTEM_BUS_ADDRESS).
class SimulatorControl {
 public:
  SimulatorControl();

  bool bluez_on_bus();
  void reset();
  void drop_link(const std::string& address);
  void set_rate(const std::string& address, double hz);
  void set_notify_paused(const std::string& address, bool paused);
  // Notifications stop while linked and subscribed, until a fresh subscription.
  void stall_notify(const std::string& address);
  // Out of range: no advertising, no link; BlueZ keeps the device.
  void set_in_range(const std::string& address, bool in_range);
  void set_failure(const std::string& address, const std::string& method, const std::string& mode,
                   std::uint32_t delay_ms);
  void set_adapter(bool present, bool powered);
  // "offer", "refuse" or "absent" (an older BlueZ, from the next connect on).
  void set_acquire_notify(const std::string& address, const std::string& mode);
  // Whether a client holds the sensor's Heart Rate Measurement socket.
  bool notify_acquired(const std::string& address);
  void reappear(const std::string& old_address, const std::string& new_address);
  void send_measurement(const std::string& address, const std::vector<std::uint8_t>& value);
  // The sensor's keys as the simulator takes them, in GVariant text ("{'Battery': <byte 1>}").
  std::string add_sensor(const std::string& keys_text);
  // Notifications sent, by sensor address, and "Sent" for all.
  std::map<std::string, std::uint32_t> stats();

 private:
  glib::VariantPtr call(const char* method, GVariant* parameters);

  glib::ObjectPtr<GDBusConnection> bus_;
};

// A simulator started by the test itself, so the test can take BlueZ off the bus and back.
class SimulatorProcess {
 public:
  explicit SimulatorProcess(std::vector<std::string> arguments = {});
  ~SimulatorProcess();
  SimulatorProcess(const SimulatorProcess&) = delete;
  SimulatorProcess& operator=(const SimulatorProcess&) = delete;

  // Starts it and waits until it owns org.bluez.
  void start();
  // Ends it and waits until org.bluez has no owner.
  void stop();

 private:
  std::vector<std::string> arguments_;
  pid_t pid_ = -1;
};

}  // namespace quellmora::testing
