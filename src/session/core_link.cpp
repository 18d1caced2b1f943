/*
 * Passes the session's requests to the Bluetooth commands and turns their JSON replies into the
 * types the session uses. Requests go through finish(), which spawns the command as its own
 * coroutine and parks the caller on a latch until the reply is stored. latest_sample() instead
 * reads the runtime directly, without waiting.
 */
#include "session/core_link.hpp"

#include <asio/co_spawn.hpp>
#include <exception>

#include "ble/connection_commands.hpp"
#include "ble/device_info.hpp"
#include "ble/scan_commands.hpp"
#include "platform/async/latch.hpp"
#include "session/intents.hpp"

namespace quellmora::session {
namespace {

struct Outcome {
  explicit Outcome(async::Executor executor) : done(std::move(executor)) {}
  Result<Json> value = failure("no result");
  std::exception_ptr error;
  async::Latch done;
};

Status as_status(const Result<Json>& result) {
  if (!result) return failure(result.error());
  return {};
}

}  // namespace

// The completion handler carries no cancellation slot: the call is not cancelled with its waiter.
Task<Result<Json>> CoreLink::finish(Task<Result<Json>> call) {
  // Shared with the completion handler, because a cancelled waiter may drop its reference while
  // the call is still running and has yet to store its result.
  auto outcome = std::make_shared<Outcome>(runtime_->executor());
  asio::co_spawn(runtime_->executor(), std::move(call),
                 [outcome](std::exception_ptr error, Result<Json> value) {
                   // Everything is stored before the latch opens, since the waiter reads it on
                   // waking. After an exception the value argument holds no reply, so it is left
                   // alone.
                   outcome->error = error;
                   if (!error) outcome->value = std::move(value);
                   outcome->done.open();
                 });
  co_await outcome->done.wait();
  // Rethrown here, so the waiter sees the exception as if it had awaited the call itself.
  if (outcome->error) std::rethrow_exception(outcome->error);
  co_return std::move(outcome->value);
}

Task<Result<Json>> CoreLink::start_scan() {
  return finish(ble::start_scan(app_, runtime_));
}

Task<Json> CoreLink::get_devices() {
  auto listed = co_await finish(ble::get_devices(runtime_));
  // A failed listing reads as an empty one; the error text is dropped.
  co_return listed ? std::move(*listed) : Json::array();
}

Task<Status> CoreLink::stop_scan() {
  co_return as_status(co_await finish(ble::stop_scan(runtime_)));
}

Task<Result<ble::ConnectionStatePayload>> CoreLink::connect(std::string device_id) {
  auto reply = co_await finish(ble::connect_device(app_, runtime_, std::move(device_id)));
  if (!reply) co_return failure(reply.error());
  auto record = read_connection_record(*reply);
  // A successful reply still counts as a failure when it has no text "state".
  if (!record) co_return failure("unreadable connection record");
  co_return std::move(*record);
}

Task<Status> CoreLink::disconnect() {
  co_return as_status(co_await finish(ble::disconnect_device(app_, runtime_)));
}

Task<Result<Json>> CoreLink::read_battery(std::string device_id) {
  return finish(ble::read_battery(runtime_, std::move(device_id)));
}

Task<Result<Json>> CoreLink::read_device_info(std::string device_id) {
  return finish(ble::read_device_info(runtime_, std::move(device_id)));
}

std::optional<Json> CoreLink::latest_sample() const {
  // Copied out, so the conversion to JSON runs after the temporary from lock() is gone.
  auto latest = runtime_->lock()->latest_sample;
  if (!latest) return std::nullopt;
  return ble::to_json(*latest);
}

}  // namespace quellmora::session
