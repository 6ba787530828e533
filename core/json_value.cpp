#include <string>
#include <utility>

#include "core/json.h"

namespace mml {

JsonValue::JsonValue(bool b) : kind(JsonKind::Bool), bool_value(b) {}

JsonValue::JsonValue(std::int64_t n) : kind(JsonKind::Integer), int_value(n) {}

JsonValue::JsonValue(double x) : kind(JsonKind::Double), double_value(x) {}

JsonValue::JsonValue(std::string s) : kind(JsonKind::String), string_value(std::move(s)) {}

JsonValue::JsonValue(const char* s) : kind(JsonKind::String), string_value(s ? s : "") {}

JsonValue::JsonValue(JsonArray items) : kind(JsonKind::Array), array_value(std::move(items)) {}

JsonValue::JsonValue(JsonObject members)
    : kind(JsonKind::Object), object_value(std::move(members)) {}

JsonValue::JsonValue(const JsonValue& other) = default;

JsonValue::JsonValue(JsonValue&& other) noexcept
    : kind(other.kind),
      bool_value(other.bool_value),
      int_value(other.int_value),
      double_value(other.double_value),
      string_value(std::move(other.string_value)),
      array_value(std::move(other.array_value)),
      object_value(std::move(other.object_value)) {
  // The standard library leaves moved-from containers in a valid but unspecified state;
  // callers rely on a moved-from value holding no text, items or members.
  other.string_value.clear();
  other.array_value.clear();
  other.object_value.clear();
}

// `other` may live inside this value (v = v.get("result") is a natural thing to write), so the
// copy is complete before anything of this value is released.
JsonValue& JsonValue::operator=(const JsonValue& other) {
  if (this != &other) {
    JsonValue copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// As for the copy, `other` may be a descendant of this value: its containers are taken out
// before the old containers of this value (and with them `other` itself) are destroyed.
JsonValue& JsonValue::operator=(JsonValue&& other) noexcept {
  if (this != &other) {
    kind = other.kind;
    bool_value = other.bool_value;
    int_value = other.int_value;
    double_value = other.double_value;
    std::string text = std::move(other.string_value);
    JsonArray items = std::move(other.array_value);
    JsonObject members = std::move(other.object_value);
    other.string_value.clear();
    other.array_value.clear();
    other.object_value.clear();
    string_value = std::move(text);
    array_value = std::move(items);
    object_value = std::move(members);
  }
  return *this;
}

JsonValue::~JsonValue() = default;

JsonValue JsonValue::make_object() {
  return JsonValue(JsonObject{});
}

JsonValue JsonValue::make_array() {
  return JsonValue(JsonArray{});
}

// Never destroyed: detached job workers may still look members up while the process exits,
// after function-local statics have been torn down.
const JsonValue& json_null() {
  static const JsonValue* const null_value = new JsonValue();
  return *null_value;
}

const JsonValue& JsonValue::get(const std::string& key) const {
  if (kind != JsonKind::Object)
    return json_null();
  auto it = object_value.find(key);
  return it == object_value.end() ? json_null() : it->second;
}

bool JsonValue::contains(const std::string& key) const {
  return kind == JsonKind::Object && object_value.find(key) != object_value.end();
}

bool JsonValue::get_bool(const std::string& key, bool fallback) const {
  const JsonValue& member = get(key);
  switch (member.kind) {
    case JsonKind::Bool:
      return member.bool_value;
    case JsonKind::Integer:
      return member.int_value != 0;
    default:
      return fallback;
  }
}

std::string JsonValue::get_string(const std::string& key, const std::string& fallback) const {
  const JsonValue& member = get(key);
  switch (member.kind) {
    case JsonKind::String:
      return member.string_value;
    case JsonKind::Bool:
      return member.bool_value ? "True" : "False";
    case JsonKind::Integer:
      return std::to_string(member.int_value);
    default:
      return fallback;
  }
}

bool JsonValue::is_truthy() const {
  switch (kind) {
    case JsonKind::Bool:
      return bool_value;
    case JsonKind::Integer:
      return int_value != 0;
    default:
      return false;
  }
}

void JsonValue::set(const std::string& key, JsonValue value) {
  if (kind != JsonKind::Object) {
    kind = JsonKind::Object;
    object_value.clear();
  }
  object_value.insert_or_assign(key, std::move(value));
}

void JsonValue::insert_if_absent(const std::string& key, JsonValue value) {
  if (kind != JsonKind::Object) {
    kind = JsonKind::Object;
    object_value.clear();
  }
  object_value.try_emplace(key, std::move(value));
}

void JsonValue::push_back(JsonValue value) {
  if (kind != JsonKind::Array) {
    kind = JsonKind::Array;
    array_value.clear();
  }
  array_value.push_back(std::move(value));
}

std::string member_text(const JsonValue& value, const std::string& key) {
  const JsonValue& member = value.get(key);
  switch (member.kind) {
    case JsonKind::Bool:
      return member.bool_value ? "True" : "False";
    case JsonKind::Integer:
      return std::to_string(member.int_value);
    case JsonKind::Double:
      return format_double(member.double_value);
    case JsonKind::String:
      return member.string_value;
    default:
      return std::string();
  }
}

std::string member_text_if_truthy(const JsonValue& value, const std::string& key) {
  const JsonValue& member = value.get(key);
  switch (member.kind) {
    case JsonKind::Bool:
      if (!member.bool_value)
        return std::string();
      break;
    case JsonKind::Integer:
      if (member.int_value == 0)
        return std::string();
      break;
    case JsonKind::Double:
      if (member.double_value == 0.0)
        return std::string();
      break;
    default:
      break;
  }
  return member_text(value, key);
}

}  // namespace mml
