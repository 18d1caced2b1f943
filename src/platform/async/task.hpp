#pragma once
// The tasks of the run time: C++20 coroutines on Asio, and the executor they run on.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

namespace quellmora::async {

template <class T = void>
using Task = asio::awaitable<T>;

using Executor = asio::any_io_executor;

}  // namespace quellmora::async
