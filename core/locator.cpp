#include "core/locator.h"

#include <regex>
#include <string>

namespace mml {

namespace {

const std::regex& versioned_name_pattern() {
  // A function-local static is initialised once, safely against concurrent first use.
  static const std::regex pattern(R"(^Quorlin_V\d+(?:\.\d+)+(?:\.[A-Za-z0-9]+)*\.exe$)",
                                  std::regex::ECMAScript);
  return pattern;
}

}  // namespace

bool parser_exe_name_matches(const std::string& name, const std::string& file_name) {
  if (name == kParserExeName) {
    return file_name == kParserExeName;
  }
  return std::regex_match(file_name, versioned_name_pattern());
}

bool exe_candidate_key_before(const ExeCandidateKey& a, const ExeCandidateKey& b) {
  if (a.candidate.version != b.candidate.version) {
    return b.candidate.version < a.candidate.version;
  }
  if (a.from_registry != b.from_registry) {
    return a.from_registry;
  }
  if (a.last_write != b.last_write) {
    return a.last_write > b.last_write;
  }
  // std::string compares through char_traits<char>, which orders bytes as unsigned char.
  return a.path_utf8 < b.path_utf8;
}

}  // namespace mml
