#pragma once
// Hands a result from a thread outside the run time back to whoever asked for it: the completion
// handler runs on its own executor (the awaiting task's), never on the thread that has the result.
#include <asio/associated_executor.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <utility>

namespace quellmora::async {

// A one-shot callable that any thread may call with the result. The handler's executor counts it
// as outstanding work until then.
template <class Handler>
auto resume_on_own_executor(Handler handler) {
  auto work = asio::make_work_guard(asio::get_associated_executor(handler));
  return [handler = std::move(handler), work = std::move(work)](auto... result) mutable {
    auto executor = work.get_executor();
    asio::post(executor, [handler = std::move(handler), work = std::move(work),
                          ... result = std::move(result)]() mutable {
      std::move(handler)(std::move(result)...);
    });
  };
}

}  // namespace quellmora::async
