#pragma once
// A checker of strict JSON text (RFC 8259 grammar), for tests: the product's reader accepts NaN,
// Infinity and some loose number forms, so it cannot tell whether a client's strict reader
// would take what the programs write.

#include <string_view>

namespace mml::test {

// True when `text` is exactly one JSON value with optional surrounding whitespace, in the strict
// grammar: no NaN or Infinity, no bare words such as nan or inf, numbers without leading zeros or
// a lone point, no raw control bytes inside strings, only the standard escapes.
bool is_strict_json(std::string_view text);

}  // namespace mml::test
