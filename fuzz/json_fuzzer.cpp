// Feeds arbitrary bytes to parse_json. Anything may be rejected with JsonError, nothing may
// crash; every accepted value must survive both writers as strict JSON (NaN and the infinities,
// which the reader accepts, written as null) and read back equal to the value with those
// doubles as null.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/json.h"
#include "fuzz/all_finite.h"

namespace {

// `v` with every NaN or infinite Double made Null, as the writers write it.
mml::JsonValue with_non_finite_as_null(const mml::JsonValue& v) {
  switch (v.kind) {
    case mml::JsonKind::Double:
      return std::isfinite(v.double_value) ? v : mml::JsonValue();
    case mml::JsonKind::Array: {
      mml::JsonValue copy = mml::JsonValue::make_array();
      for (const mml::JsonValue& item : v.array_value)
        copy.push_back(with_non_finite_as_null(item));
      return copy;
    }
    case mml::JsonKind::Object: {
      mml::JsonValue copy = mml::JsonValue::make_object();
      for (const auto& [key, member] : v.object_value)
        copy.set(key, with_non_finite_as_null(member));
      return copy;
    }
    default:
      return v;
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
  if (!equal(value, copy))
    std::abort();

  // The reader accepts NaN and Infinity: read back, they would pass for JSON, so the texts
  // must read back without any non-finite double to count as strict.
  const mml::JsonValue expected = with_non_finite_as_null(value);
  const mml::JsonValue from_compact = mml::parse_json(compact);
  const mml::JsonValue from_pretty = mml::parse_json(pretty);
  if (!mml::fuzz::all_finite(from_compact) || !mml::fuzz::all_finite(from_pretty))
    std::abort();
  if (!equal(expected, from_compact) || !equal(expected, from_pretty))
    std::abort();
  if (from_compact.dump() != compact)
    std::abort();
  return 0;
}
