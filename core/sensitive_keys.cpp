/*
 * Filters sensitive members out of JSON values. strip_sensitive_keys walks a value recursively and
 * drops each object member whose name, after ascii_lower, equals an entry of the static list that
 * sensitive_keys returns. Objects and arrays are rebuilt as new containers, and any other value
 * comes back as a copy.
 */
#include "core/sensitive_keys.h"

#include <algorithm>

#include "core/text.h"

namespace mml {

namespace {

// Lower-casing comes before a linear search, so "Email" and "EMAIL" both hit the lower-case entry
// "email".
bool is_sensitive(const std::string& key) {
  const std::string lowered = ascii_lower(key);
  const std::vector<std::string>& keys = sensitive_keys();
  return std::find(keys.begin(), keys.end(), lowered) != keys.end();
}

}  // namespace

const std::vector<std::string>& sensitive_keys() {
  static const std::vector<std::string> keys = {
      "request_ip",
      "customer_contact",
      "customer_email",
      "email",
      "order_id",
      "traceback",
      "logs",
      "input_files",
      "input_paths",
      "exe_path",
      "found_exe",
  };
  return keys;
}

// Recursion depth follows the value's nesting, which the JSON reader caps at kJsonMaxDepth;
// the programs' own builders nest a few levels only.
JsonValue strip_sensitive_keys(const JsonValue& value) {
  switch (value.kind) {
    case JsonKind::Object: {
      JsonValue filtered = JsonValue::make_object();
      for (const auto& [key, member] : value.object_value) {
        if (!is_sensitive(key)) {
          // The end() hint follows the order in which the source container yields its members. A
          // dropped member's value is never recursed into.
          filtered.object_value.emplace_hint(
              filtered.object_value.end(), key, strip_sensitive_keys(member));
        }
      }
      return filtered;
    }
    case JsonKind::Array: {
      JsonValue filtered = JsonValue::make_array();
      filtered.array_value.reserve(value.array_value.size());
      for (const JsonValue& item : value.array_value) {
        filtered.array_value.push_back(strip_sensitive_keys(item));
      }
      return filtered;
    }
    default:
      return value;
  }
}

}  // namespace mml
