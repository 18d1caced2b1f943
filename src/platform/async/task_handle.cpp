#include "platform/async/task_handle.hpp"

#include <cstdio>
#include <exception>

namespace quellmora::async {

void report_task_failure(std::exception_ptr error) {
  if (!error) return;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[async] task failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "[async] task failed\n");
  }
}

}  // namespace quellmora::async
