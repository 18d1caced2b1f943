#pragma once
// A stream of values from any number of producer threads to one consuming task.
//
// The consumer never loses a value to a cancelled wait: values live in the queue until they are
// taken with try_take(), and wait() only signals that something may have arrived. That lets a
// task wait on several sources at once and still take exactly one value per pass.
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/async/signal.hpp"

namespace quellmora::async {

template <class T>
class Queue {
 public:
  explicit Queue(Executor executor) : signal_(std::move(executor)) {}

  // Appends a value; ignored once the queue is closed.
  void push(T value) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      items_.push_back(std::move(value));
    }
    signal_.notify();
  }

  // Appends values in order with a single wake-up of the consumer for all of them.
  void push_all(std::vector<T> values) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      for (auto& value : values) items_.push_back(std::move(value));
    }
    signal_.notify();
  }

  // Ends the stream: the consumer takes what is left, then sees the end.
  void close() {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      closed_ = true;
    }
    signal_.notify();
  }

  struct Taken {
    std::optional<T> value;  // a value, if one was waiting
    bool ended = false;      // no value and none will come
  };

  Taken try_take() {
    std::lock_guard lock(mutex_);
    if (!items_.empty()) {
      Taken taken{std::move(items_.front()), false};
      items_.pop_front();
      return taken;
    }
    return Taken{std::nullopt, closed_};
  }

  // Completes when a value or the end may have arrived since the last wait; may wake spuriously.
  Task<void> wait() {
    if (ready()) co_return;
    co_await signal_.wait();
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

 private:
  bool ready() const {
    std::lock_guard lock(mutex_);
    return !items_.empty() || closed_;
  }

  mutable std::mutex mutex_;
  std::deque<T> items_;
  bool closed_ = false;
  Signal signal_;
};

template <class T>
using QueuePtr = std::shared_ptr<Queue<T>>;

}  // namespace quellmora::async
