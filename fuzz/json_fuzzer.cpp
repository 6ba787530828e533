// Feeds arbitrary bytes to parse_json. Anything may be rejected with JsonError, nothing may
// crash; every accepted value without NaN or infinities must survive both writers and read
// back equal.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/json.h"

namespace {

bool all_finite(const mml::JsonValue& v) {
  switch (v.kind) {
    case mml::JsonKind::Double:
      return std::isfinite(v.double_value);
    case mml::JsonKind::Array:
      for (const mml::JsonValue& item : v.array_value) {
        if (!all_finite(item))
          return false;
      }
      return true;
    case mml::JsonKind::Object:
      for (const auto& [key, member] : v.object_value) {
        if (!all_finite(member))
          return false;
      }
      return true;
    default:
      return true;
  }
}

// Doubles compare by bits, so a sign lost on -0.0 counts as a difference.
bool equal(const mml::JsonValue& a, const mml::JsonValue& b) {
  if (a.kind != b.kind)
    return false;
  switch (a.kind) {
    case mml::JsonKind::Null:
      return true;
    case mml::JsonKind::Bool:
      return a.bool_value == b.bool_value;
    case mml::JsonKind::Integer:
      return a.int_value == b.int_value;
    case mml::JsonKind::Double:
      return std::memcmp(&a.double_value, &b.double_value, sizeof(double)) == 0;
    case mml::JsonKind::String:
      return a.string_value == b.string_value;
    case mml::JsonKind::Array:
      if (a.array_value.size() != b.array_value.size())
        return false;
      for (std::size_t i = 0; i < a.array_value.size(); ++i) {
        if (!equal(a.array_value[i], b.array_value[i]))
          return false;
      }
      return true;
    case mml::JsonKind::Object: {
      if (a.object_value.size() != b.object_value.size())
        return false;
      auto it = b.object_value.begin();
      for (const auto& [key, member] : a.object_value) {
        if (key != it->first || !equal(member, it->second))
          return false;
        ++it;
      }
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  mml::JsonValue value;
  try {
    value = mml::parse_json(text);
  } catch (const mml::JsonError&) {
    return 0;
  }

  const std::string compact = value.dump();
  const std::string pretty = value.dump_pretty();
  const mml::JsonValue copy = value;
  if (!all_finite(value))
    return 0;

  const mml::JsonValue from_compact = mml::parse_json(compact);
  const mml::JsonValue from_pretty = mml::parse_json(pretty);
  if (!equal(value, from_compact) || !equal(value, from_pretty) || !equal(value, copy)) {
    std::abort();
  }
  if (from_compact.dump() != compact)
    std::abort();
  return 0;
}
