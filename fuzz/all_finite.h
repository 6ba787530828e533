#pragma once
// Shared by the fuzzers: the reader accepts NaN and Infinity, so a text that reads back is
// strict JSON only when no double in it is NaN or infinite.

#include <cmath>

#include "core/json.h"

namespace mml::fuzz {

// True when no Double in `v`, at any depth, is NaN or infinite.
inline bool all_finite(const JsonValue& v) {
  switch (v.kind) {
    case JsonKind::Double:
      return std::isfinite(v.double_value);
    case JsonKind::Array:
      for (const JsonValue& item : v.array_value) {
        if (!all_finite(item))
          return false;
      }
      return true;
    case JsonKind::Object:
      for (const auto& [key, member] : v.object_value) {
        if (!all_finite(member))
          return false;
      }
      return true;
    default:
      return true;
  }
}

}  // namespace mml::fuzz
