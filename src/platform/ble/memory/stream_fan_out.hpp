#pragma once
// The streams a fake hands out: each value goes to every stream still held by a reader, and
// ending closes them all. Not locked: the owner guards it with its own mutex.
#include <algorithm>
#include <memory>
#include <vector>

#include "platform/async/queue.hpp"

namespace quellmora::ble::memory {

template <typename T>
class StreamFanOut {
 public:
  using Stream = std::shared_ptr<async::Queue<T>>;

  Stream open(const async::Executor& executor) {
    auto stream = std::make_shared<async::Queue<T>>(executor);
    streams_.push_back(stream);
    return stream;
  }

  void push(T value) {
    std::erase_if(streams_, [](const auto& stream) { return stream.expired(); });
    // One stream is the usual case: hand the value over without a copy.
    if (streams_.size() == 1) {
      if (auto stream = streams_.front().lock()) stream->push(std::move(value));
      return;
    }
    for (auto& weak : streams_)
      if (auto stream = weak.lock()) stream->push(value);
  }

  void close_all() {
    for (auto& weak : streams_)
      if (auto stream = weak.lock()) stream->close();
    streams_.clear();
  }

  std::size_t open_count() const {
    return std::ranges::count_if(streams_, [](const auto& stream) { return !stream.expired(); });
  }

 private:
  std::vector<std::weak_ptr<async::Queue<T>>> streams_;
};

}  // namespace quellmora::ble::memory
