#pragma once
// The quiet-time watch of a live stream: armed when the stream begins and again at each sample,
// it marks the snapshot stale once kStaleAfter passed without a new arm.
#include <memory>

#include "session/operation.hpp"

namespace quellmora::session {

class StaleWatch {
 public:
  // On the session's strand.
  void arm(const Strand& strand, Scope::Tools tools);
  void disarm();

 private:
  struct Deadline {
    TimePoint at;
    bool watching = false;
  };
  std::shared_ptr<Deadline> deadline_ = std::make_shared<Deadline>();
  Operation task_;
};

}  // namespace quellmora::session
