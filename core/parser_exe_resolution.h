#pragma once
// The parser program that a front end will use, or the result object it prints or returns
// instead. Both programs settle one before every parser call, each by its own rules.

#include <string>

#include "core/json.h"

namespace mml {

// The parser program to use, or the error object to return instead; exactly one is set.
struct ParserExeResolution {
  std::wstring exe_path;  // canonical; empty when there is none
  JsonValue error;        // null when a program was found
};

}  // namespace mml
