#include "lib/session_start.hpp"

#include "shell/diagnostics.hpp"

namespace quellmora::app {
namespace {

// Which kind of target the session got, for whoever follows the start from a terminal.
void log_target(const std::optional<session::StartTarget>& target) {
  const char* kind = !target ? "none" : target->requested ? "command line" : "remembered";
  shell::write_diagnostic_line(std::string("[start-connection] target: ") + kind);
}

// The start target the settings hand out ({"id", "name", "requested"} or null), if it reads.
std::optional<session::StartTarget> read_start_target(const shell::Json& target) {
  if (!target.is_object()) return std::nullopt;
  auto id = target.find("id");
  if (id == target.end() || !id->is_string()) return std::nullopt;
  auto name = target.find("name");
  auto requested = target.find("requested");
  return session::StartTarget{
      id->get<std::string>(),
      name != target.end() && name->is_string() ? name->get<std::string>() : std::string(),
      requested != target.end() && requested->is_boolean() && requested->get<bool>()};
}

}  // namespace

session::Task<std::optional<session::StartTarget>> SessionStart::take_start_target() {
  auto target = read_start_target(start_->take_start_target());
  log_target(target);
  co_return target;
}

session::Task<bool> SessionStart::keep_trying() {
  auto state = start_->state();
  auto on = state.find("keepTrying");
  co_return on != state.end() && on->is_boolean() && on->get<bool>();
}

session::Task<Status> SessionStart::remember(std::string id, std::string name) {
  co_return start_->remember({std::move(id), std::move(name)});
}

session::Task<Status> SessionStart::forget() {
  co_return start_->forget();
}

}  // namespace quellmora::app
