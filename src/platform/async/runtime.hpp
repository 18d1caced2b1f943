#pragma once
// The asynchronous run time: a small thread pool running C++20 coroutines on Asio.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/thread_pool.hpp>

namespace quellmora::async {

template <class T = void>
using Task = asio::awaitable<T>;

using Executor = asio::any_io_executor;

// Owns the worker threads; started on construction, joined on destruction.
class Runtime {
 public:
  explicit Runtime(unsigned threads = 2) : pool_(threads) {}
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime() { pool_.join(); }

  Executor executor() { return pool_.get_executor(); }
  void stop() { pool_.stop(); }

 private:
  asio::thread_pool pool_;
};

}  // namespace quellmora::async
