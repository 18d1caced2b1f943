#pragma once
// Reading fields of JSON that came from outside (a settings file, a published snapshot) without
// trusting its shape: a missing key or a value of the wrong kind reads as absent.
#include <nlohmann/json.hpp>

namespace quellmora::json {

using Json = nlohmann::ordered_json;

// The value at `key`, or null when `object` is no object or lacks it.
inline const Json& member(const Json& object, const char* key) {
  static const Json absent;
  if (!object.is_object()) return absent;
  auto found = object.find(key);
  return found == object.end() ? absent : *found;
}

inline bool boolean_or(const Json& value, bool fallback) {
  return value.is_boolean() ? value.get<bool>() : fallback;
}

}  // namespace quellmora::json
