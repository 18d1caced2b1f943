#include "platform/async/task_handle.hpp"

#include <cstdio>
#include <exception>
#include <system_error>

#include <asio/error.hpp>

namespace quellmora::async {

void report_task_failure(std::exception_ptr error) {
  if (!error) return;
  try {
    std::rethrow_exception(error);
  } catch (const std::system_error& e) {
    // A cancelled task ends by an aborted wait: that is how it is meant to stop.
    if (e.code() == asio::error::operation_aborted) return;
    std::fprintf(stderr, "[async] task failed: %s\n", e.what());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[async] task failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "[async] task failed\n");
  }
}

}  // namespace quellmora::async
