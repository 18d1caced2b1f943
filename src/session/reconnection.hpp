#pragma once
// The run of one reconnection: up to kReconnectAttempts attempts kReconnectPause apart, each a
// connect to the sensor, else a short search for it by identifier and then by name; then, with
// "持续重连" on, a search every kKeepTryingInterval for at most kKeepTryingFor.
#include <functional>
#include <string>

#include "session/operation.hpp"

namespace quellmora::session {

// What sets one run apart from another: the automatic one after a lost link is quiet in the
// scan card; the one at start shows there until it ends. A sensor named on the command line is
// searched for first: the text may be a name, and the list gives it.
struct RunPlan {
  std::function<std::string(int attempt)> attempt_text;
  ble::ConnectionStatePayload gave_up;
  bool in_card = false;
  bool search_first = false;
};

RunPlan auto_reconnect_plan(const std::string& lost_id);
RunPlan start_search_plan(const StartTarget& target);

// Runs until the sensor streams again or the run gives up; the state's target is the sensor.
Task<void> run_reconnection(Scope scope, std::string lost_id, RunPlan plan);

}  // namespace quellmora::session
