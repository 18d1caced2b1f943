/*
 * Translates the "startConnection" section to and from StartConnectionSettings and decides what to
 * connect to at start. Settings are not cached: every public method of StartConnection takes the
 * mutex, directly or through switched, and parses the section afresh through read. The changing
 * methods then alter one field and hand the whole struct to write. The only state held outside the
 * store is the requested text and the flag that the start target was taken.
 */
#include "shell/start_connection.hpp"

namespace quellmora::shell {
namespace {

// The id decides: {"name": "X"} gives no sensor at all, while {"id": "a", "name": 5} gives id "a"
// with an empty name.
std::optional<RememberedSensor> sensor_from_json(const Json& sensor) {
  if (!sensor.is_object()) return std::nullopt;
  auto id = sensor.find("id");
  if (id == sensor.end() || !id->is_string() || id->get<std::string>().empty()) return std::nullopt;
  auto name = sensor.find("name");
  return RememberedSensor{id->get<std::string>(), name != sensor.end() && name->is_string()
                                                      ? name->get<std::string>()
                                                      : std::string()};
}

}  // namespace

StartConnectionSettings start_connection_from_json(const Json& section) {
  StartConnectionSettings settings;
  if (!section.is_object()) return settings;
  auto auto_connect = section.find("autoConnect");
  if (auto_connect != section.end() && auto_connect->is_boolean())
    settings.auto_connect = auto_connect->get<bool>();
  auto keep_trying = section.find("keepTrying");
  if (keep_trying != section.end() && keep_trying->is_boolean())
    settings.keep_trying = keep_trying->get<bool>();
  if (auto sensor = section.find("sensor"); sensor != section.end())
    settings.sensor = sensor_from_json(*sensor);
  return settings;
}

Json to_json(const StartConnectionSettings& settings) {
  // With no sensor the key is still written, as null, which sensor_from_json reads back as none
  // because null is not an object.
  Json sensor = nullptr;
  if (settings.sensor) sensor = {{"id", settings.sensor->id}, {"name", settings.sensor->name}};
  return Json{{"autoConnect", settings.auto_connect},
              {"keepTrying", settings.keep_trying},
              {"sensor", sensor}};
}

Json start_target(const StartConnectionSettings& settings, const std::string& requested) {
  // The requested text wins even when auto_connect is off or another sensor is remembered.
  if (!requested.empty()) return Json{{"id", requested}, {"name", requested}, {"requested", true}};
  if (!settings.auto_connect || !settings.sensor) return nullptr;
  return Json{{"id", settings.sensor->id}, {"name", settings.sensor->name}, {"requested", false}};
}

StartConnection::StartConnection(std::shared_ptr<settings::SettingsStore> store,
                                 std::string requested)
    : store_(std::move(store)), requested_(std::move(requested)) {}

// Takes no lock, and neither does write: the caller must already hold mutex_, which is not
// recursive.
StartConnectionSettings StartConnection::read() const {
  return start_connection_from_json(store_->section(kStartConnectionSection));
}

Status StartConnection::write(const StartConnectionSettings& settings) {
  if (auto written = store_->set_section(kStartConnectionSection, to_json(settings)); !written)
    return failure("保存设置失败: " + written.error());
  return {};
}

Json StartConnection::state() const {
  std::lock_guard lock(mutex_);
  return to_json(read());
}

Json StartConnection::take_start_target() {
  std::lock_guard lock(mutex_);
  // The flag is set before the settings are read, so the first call uses up the turn even if it
  // answers null; switching auto-connect on later yields no target.
  if (std::exchange(taken_, true)) return nullptr;
  return start_target(read(), requested_);
}

Result<Json> StartConnection::switched(bool StartConnectionSettings::*field, bool enabled) {
  std::lock_guard lock(mutex_);
  auto settings = read();
  settings.*field = enabled;
  // write has already put its prefix before the reason, so the error passes on unchanged.
  if (auto written = write(settings); !written) return failure(written.error());
  return to_json(settings);
}

Result<Json> StartConnection::set_auto_connect(bool enabled) {
  return switched(&StartConnectionSettings::auto_connect, enabled);
}

Result<Json> StartConnection::set_keep_trying(bool enabled) {
  return switched(&StartConnectionSettings::keep_trying, enabled);
}

Status StartConnection::remember(RememberedSensor sensor) {
  std::lock_guard lock(mutex_);
  auto settings = read();
  // The name counts too: the same id under a new name is written again.
  if (settings.sensor && settings.sensor->id == sensor.id && settings.sensor->name == sensor.name)
    return {};
  settings.sensor = std::move(sensor);
  return write(settings);
}

Status StartConnection::forget() {
  std::lock_guard lock(mutex_);
  auto settings = read();
  if (!settings.sensor) return {};
  settings.sensor.reset();
  return write(settings);
}

}  // namespace quellmora::shell
