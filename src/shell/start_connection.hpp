#pragma once
// Which sensor the app connects to by itself when it starts: the one named on the command line,
// else the last one that went live (while "启动时自动连接" is on). Kept in the settings file's
// "startConnection" section: {"autoConnect": bool, "keepTrying": bool, "sensor": {"id", "name"}
// or null}. "keepTrying" ("持续重连") lets the page search on after automatic reconnection gives
// up.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/result.hpp"
#include "settings/settings_store.hpp"

namespace quellmora::shell {

using settings::Json;

inline constexpr const char* kStartConnectionSection = "startConnection";

struct RememberedSensor {
  std::string id;
  std::string name;  // empty: the sensor had no name
};

struct StartConnectionSettings {
  bool auto_connect = true;
  bool keep_trying = false;
  std::optional<RememberedSensor> sensor;
};

// A hand-edited or older section reads as far as it makes sense; the rest takes the defaults.
StartConnectionSettings start_connection_from_json(const Json& section);
Json to_json(const StartConnectionSettings& settings);

// What the page searches for at start, or null: {"id", "name", "requested"}. A sensor asked for
// on the command line is matched by either field, so both hold the text given there.
Json start_target(const StartConnectionSettings& settings, const std::string& requested);

// Safe from any thread: the settings panel's switches come on the main thread, the monitoring
// session's remembering and forgetting on its own, and each call reads, changes and writes the
// section whole.
class StartConnection {
 public:
  // `requested`: the command line's sensor, empty for none.
  StartConnection(std::shared_ptr<settings::SettingsStore> store, std::string requested);

  // For the settings panel and the page's reconnection: {"autoConnect", "keepTrying", "sensor"}.
  Json state() const;
  // The start target the first time, null after: a page that loads again does not start over.
  Json take_start_target();
  // The switches answer with the new state. A failed write changes nothing, and every one says
  // "保存设置失败: " before the store's reason.
  Result<Json> set_auto_connect(bool enabled);
  Result<Json> set_keep_trying(bool enabled);
  // Written only when it changes, so a stream going live again costs no file write.
  Status remember(RememberedSensor sensor);
  Status forget();

 private:
  StartConnectionSettings read() const;
  Status write(const StartConnectionSettings& settings);
  Result<Json> switched(bool StartConnectionSettings::*field, bool enabled);

  std::shared_ptr<settings::SettingsStore> store_;
  std::string requested_;
  mutable std::mutex mutex_;
  bool taken_ = false;
};

using StartConnectionPtr = std::shared_ptr<StartConnection>;

}  // namespace quellmora::shell
