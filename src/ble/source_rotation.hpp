#pragma once
// Where each pass of a task that waits on several sources starts checking them. Starting at a
// random source means no source has priority when several are ready at once.
#include <random>

namespace quellmora::ble {

class SourceRotation {
 public:
  explicit SourceRotation(unsigned sources) : pick_(0, sources - 1) {}

  unsigned first() { return pick_(engine_); }

 private:
  std::minstd_rand engine_{std::random_device{}()};
  std::uniform_int_distribution<unsigned> pick_;
};

}  // namespace quellmora::ble
