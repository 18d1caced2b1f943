#pragma once
// A task that waits on several sources at once and handles one item per pass.
#include <array>
#include <asio/cancellation_type.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>
#include <functional>
#include <random>
#include <utility>

#include "platform/async/task.hpp"

namespace quellmora::async {

// A source among several: take() handles one item if one is there and says what came of it,
// Outcome{} when there was nothing; wait() completes when take() may find something, and may
// complete spuriously.
template <class Outcome>
struct Source {
  std::function<Task<Outcome>()> take;
  std::function<Task<void>()> wait;
};

// Where each pass starts: at a random source, so that none has priority when several are ready.
class Rotation {
 public:
  explicit Rotation(unsigned sources);
  unsigned first();

 private:
  std::minstd_rand engine_;
  std::uniform_int_distribution<unsigned> pick_;
};

// The wait of a source that will never have anything again: it ends only when cancelled.
Task<void> wait_until_cancelled();

template <class Outcome, std::size_t N>
class Select {
 public:
  explicit Select(std::array<Source<Outcome>, N> sources)
      : sources_(std::move(sources)), rotation_(N) {}

  // One pass: asks the sources in turn, from the rotation's first, until one took something.
  Task<Outcome> take() {
    unsigned first = rotation_.first();
    for (unsigned i = 0; i < N; ++i) {
      Outcome outcome = co_await sources_[(first + i) % N].take();
      if (outcome != Outcome{}) co_return outcome;
    }
    co_return Outcome{};
  }

  // Waits until any source may have something; false when the task was cancelled. A wait can
  // end normally at the moment its task is cancelled, when an item arrived just as the
  // cancellation did; asking afterwards keeps a cancelled task from handling that item.
  Task<bool> wait() {
    co_await wait_any(std::make_index_sequence<N>{});
    auto state = co_await asio::this_coro::cancellation_state;
    co_return state.cancelled() == asio::cancellation_type::none;
  }

 private:
  template <std::size_t... I>
  Task<void> wait_any(std::index_sequence<I...>) {
    using namespace asio::experimental::awaitable_operators;
    (void)co_await (... || sources_[I].wait());
  }

  std::array<Source<Outcome>, N> sources_;
  Rotation rotation_;
};

}  // namespace quellmora::async
