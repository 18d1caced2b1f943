#pragma once
// The worker threads of the run time.
#include <asio/thread_pool.hpp>

#include "platform/async/task.hpp"

namespace quellmora::async {

// Started on construction, joined on destruction.
class ThreadPool {
 public:
  explicit ThreadPool(unsigned threads = 2) : pool_(threads) {}
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;
  ~ThreadPool() { pool_.join(); }

  Executor executor() { return pool_.get_executor(); }
  void stop() { pool_.stop(); }

 private:
  asio::thread_pool pool_;
};

}  // namespace quellmora::async
