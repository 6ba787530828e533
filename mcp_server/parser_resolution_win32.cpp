/*
 * Windows side of parser resolution. The candidate text comes from the exe_path argument or
 * QUORLIN_EXE. Portable and setup builds are refused by file name before any disk access. When no
 * text was given, the best Quorlin_V*.exe beside the server's executable is taken. The result goes
 * to locate_parser_exe, whose best_path, too_old_path or neither choose between a path and one of
 * the three error objects.
 */
#include "mcp_server/parser_resolution.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/locator.h"
#include "core/text.h"
#include "core/versions.h"

namespace mml {

namespace {

namespace fs = std::filesystem;

// Reads the version and last-write time from disk once, so the comparator afterwards works only on
// these stored values.
OwnDirectoryCandidate read_candidate(const std::wstring& path) {
  OwnDirectoryCandidate candidate;
  candidate.path = path;
  candidate.path_utf8 = wide_to_utf8(path);
  candidate.version = exe_version(path);
  candidate.last_write = last_write_ticks(path);
  return candidate;
}

// The best own-directory candidate beside the server's executable, as UTF-8; "" when there is
// none. Each candidate's version and time are read once, so that a file changing meanwhile
// cannot make the order inconsistent.
std::string best_own_directory_candidate() {
  const fs::path dir(own_exe_dir());
  std::error_code error;
  // A folder that cannot be opened counts as having no candidate; only a failure while advancing
  // throws.
  fs::directory_iterator it(dir, error);
  if (error) {
    return std::string();
  }
  std::vector<OwnDirectoryCandidate> candidates;
  const fs::directory_iterator end;
  while (it != end) {
    const fs::path& path = it->path();
    std::error_code status_error;
    // The name test runs first, so status is asked only for matching names. status_error is
    // dropped: a file whose status cannot be read is not a regular file and is skipped.
    if (is_own_directory_candidate_name(wide_to_utf8(path.filename().native()))
        && fs::is_regular_file(fs::status(path, status_error))) {
      candidates.push_back(read_candidate(path.native()));
    }
    // The error_code overload of increment is used so that the thrown filesystem_error carries the
    // folder path.
    it.increment(error);
    if (error) {
      throw fs::filesystem_error("directory_iterator::operator++", dir, error);
    }
  }
  if (candidates.empty()) {
    return std::string();
  }
  // min_element with the "before" comparator returns the candidate that goes first, which is the
  // best one.
  return std::min_element(candidates.begin(), candidates.end(), own_directory_candidate_before)
      ->path_utf8;
}

}  // namespace

bool is_portable_or_setup_name(const std::wstring& path) {
  // Only the last path component is tested, so a folder named like a setup build does not refuse
  // the program inside it.
  return is_portable_or_setup_file_name(wide_to_utf8(fs::path(path).filename().native()));
}

bool compare_exe_paths(const std::wstring& a, const std::wstring& b) {
  return own_directory_candidate_before(read_candidate(a), read_candidate(b));
}

ParserExeResolution resolve_parser_exe(const JsonValue& arguments) {
  // A non-blank exe_path argument wins over QUORLIN_EXE; a blank or whitespace-only argument falls
  // back to it. Both are trimmed.
  std::string text = trim(member_text(arguments, "exe_path"));
  if (text.empty()) {
    text = trim(get_env_utf8("QUORLIN_EXE", ""));
  }
  // The name is checked after ~ expansion, and the file need not exist. An own-directory pick is
  // already filtered by name and never reaches this test.
  if (!text.empty() && is_portable_or_setup_name(expand_home(text))) {
    return {std::wstring(), portable_build_error()};
  }
  if (text.empty()) {
    text = best_own_directory_candidate();
  }
  // Even empty text goes to the locator, which then has no explicit candidate to try.
  const ParserExeLocation location = locate_parser_exe(text);
  if (!location.best_path.empty()) {
    return {location.best_path, JsonValue()};
  }
  // A too-old program is reported only when the locator found no usable one.
  if (!location.too_old_path.empty()) {
    return {std::wstring(), upgrade_required_error(wide_to_utf8(location.too_old_path))};
  }
  return {std::wstring(), software_not_found_error()};
}

}  // namespace mml
