/*
 * Plays the scripted outcome of listing, then copies the adapter list, so adapters added while the
 * call was held are included.
 */
#include "platform/ble/memory/memory_central.hpp"

namespace quellmora::ble::memory {

void MemoryCentral::add_adapter(AdapterPtr adapter) {
  std::lock_guard lock(mutex_);
  adapters_.push_back(std::move(adapter));
}

Task<Result<std::vector<AdapterPtr>>> MemoryCentral::adapters() {
  auto outcome = co_await play(script_.enter(CentralOp::kAdapters));
  if (!outcome) co_return failure(outcome.error());
  std::lock_guard lock(mutex_);
  co_return adapters_;
}

}  // namespace quellmora::ble::memory
