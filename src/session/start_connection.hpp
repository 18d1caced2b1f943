#pragma once
// What the session needs of the start settings, which live with the desktop shell: the sensor to
// search for at start, the "持续重连" switch, and remembering the sensor that went live. The app
// implements it over shell::StartConnection; tests fake it.
#include <memory>
#include <optional>
#include <string>

#include "platform/async/task.hpp"
#include "platform/result.hpp"
#include "session/texts.hpp"

namespace quellmora::session {

using async::Task;

class StartConnection {
 public:
  virtual ~StartConnection() = default;
  // The start target the first time, none after.
  virtual async::Task<std::optional<StartTarget>> take_start_target() = 0;
  // The switch as it is now; a store that cannot say counts as off.
  virtual async::Task<bool> keep_trying() = 0;
  virtual async::Task<Status> remember(std::string id, std::string name) = 0;
  virtual async::Task<Status> forget() = 0;
};

using StartConnectionPtr = std::shared_ptr<StartConnection>;

}  // namespace quellmora::session
