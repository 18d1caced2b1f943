#pragma once
// The session's view of the start settings, over the desktop's own. shell::StartConnection
// locks each call, so the session's strand and the main thread's switches may both use it.
#include "session/start_connection.hpp"
#include "shell/start_connection.hpp"

namespace quellmora::app {

class SessionStart : public session::StartConnection {
 public:
  explicit SessionStart(shell::StartConnectionPtr start) : start_(std::move(start)) {}

  session::Task<std::optional<session::StartTarget>> take_start_target() override;
  session::Task<bool> keep_trying() override;
  session::Task<Status> remember(std::string id, std::string name) override;
  session::Task<Status> forget() override;

 private:
  shell::StartConnectionPtr start_;
};

}  // namespace quellmora::app
