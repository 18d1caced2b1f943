#pragma once
// Fallible results across layers: a value or a text description of what failed.
#include <expected>
#include <string>
#include <utility>

namespace quellmora {

template <class T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> failure(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}

}  // namespace quellmora
