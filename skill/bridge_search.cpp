#include "skill/bridge_search.h"

#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/files.h"
#include "core/locator.h"
#include "core/text.h"
#include "core/versions.h"

namespace mml {

namespace {

namespace fs = std::filesystem;

constexpr char kBridgeVariable[] = "QUORLIN_BRIDGE_EXE";

bool has_own_version(const std::wstring& path) {
  try {
    return versions_match(exe_version(path), own_version());
  } catch (const std::out_of_range&) {
    // A version number in the path too large for 32 bits: certainly not this release.
    return false;
  }
}

}  // namespace

std::wstring accept_bridge_candidate(const std::wstring& candidate) {
  // The final path read from the opened file: links and junctions on the way are resolved, and
  // a link whose target could not be followed is no regular file.
  const std::wstring canonical = canonical_regular_file(candidate);
  if (canonical.empty()) {
    return std::wstring();
  }
  // The target's own name counts, not the name of a link that led to it.
  const std::string name = wide_to_utf8(fs::path(canonical).filename().native());
  if (ascii_lower(name) != ascii_lower(kBridgeExeName)) {
    return std::wstring();
  }
  if (!file_starts_with_mz(canonical) || !has_own_version(canonical)) {
    return std::wstring();
  }
  return canonical;
}

std::wstring find_bridge_program() {
  const std::string configured = trim(get_env_utf8(kBridgeVariable, ""));
  if (!configured.empty()) {
    std::wstring accepted = accept_bridge_candidate(expand_home(configured));
    if (!accepted.empty()) {
      return accepted;
    }
  }
  const fs::path own_dir(own_exe_dir());
  const fs::path name(utf8_to_wide(kBridgeExeName));
  const fs::path candidates[] = {
      own_dir.parent_path() / L"assets" / name,
      own_dir / L"assets" / name,
      fs::path(utf8_to_wide(kDeveloperFolder)) / name,
  };
  for (const fs::path& candidate : candidates) {
    std::wstring accepted = accept_bridge_candidate(candidate.native());
    if (!accepted.empty()) {
      return accepted;
    }
  }
  return std::wstring();
}

}  // namespace mml
