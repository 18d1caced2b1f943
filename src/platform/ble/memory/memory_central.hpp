#pragma once
// A scripted Bluetooth manager: the adapters it lists, or the failure of listing them.
#include <mutex>
#include <vector>

#include "platform/ble/central.hpp"
#include "platform/ble/memory/operation_script.hpp"

namespace quellmora::ble::memory {

enum class CentralOp { kAdapters };

class MemoryCentral : public Central {
 public:
  void add_adapter(AdapterPtr adapter);
  OperationScript<CentralOp>& script() { return script_; }

  Task<Result<std::vector<AdapterPtr>>> adapters() override;

 private:
  OperationScript<CentralOp> script_;
  std::mutex mutex_;
  std::vector<AdapterPtr> adapters_;
};

using MemoryCentralPtr = std::shared_ptr<MemoryCentral>;

}  // namespace quellmora::ble::memory
