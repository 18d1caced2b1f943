#include "platform/async/task_handle.hpp"

#include <cstdio>
#include <exception>
#include <system_error>

#include <asio/error.hpp>
#include <asio/experimental/channel_error.hpp>
#include <asio/multiple_exceptions.hpp>

namespace quellmora::async {

void report_task_failure(std::exception_ptr error) {
  if (!error) return;
  try {
    std::rethrow_exception(error);
  } catch (const asio::multiple_exceptions& e) {
    // A cancelled wait on several sources ends with the abort of each of them.
    report_task_failure(e.first_exception());
  } catch (const std::system_error& e) {
    // A cancelled task ends by an aborted wait: that is how it is meant to stop.
    if (e.code() == asio::error::operation_aborted) return;
    if (e.code() == asio::experimental::error::channel_cancelled) return;
    std::fprintf(stderr, "[async] task failed: %s\n", e.what());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[async] task failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "[async] task failed\n");
  }
}

}  // namespace quellmora::async
