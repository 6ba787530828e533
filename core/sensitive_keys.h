#pragma once
// Removal of sensitive members (personal data, diagnostic dumps, local file locations) from
// JSON values before they leave either program.
//
// The key list is fixed, lower-case ASCII, built once on first use (thread-safe static) and
// only read afterwards, so any thread may filter at any time without locks. Filtering never
// throws except on memory exhaustion and never changes its argument.

#include <string>
#include <vector>

#include "core/json.h"

namespace mml {

// The fixed list of sensitive member names, all lower-case.
const std::vector<std::string>& sensitive_keys();

// A deep copy of `value` without the object members, at any depth, whose ASCII-lower-cased name
// is on the list. Arrays keep every item; non-container values are copied as they are.
JsonValue strip_sensitive_keys(const JsonValue& value);

}  // namespace mml
