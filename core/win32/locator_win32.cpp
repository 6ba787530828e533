#include "core/locator.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

#include "core/text.h"
#include "core/versions.h"
#include "core/win32/final_path_win32.h"
#include "core/win32/handle.h"

namespace mml {

namespace {

namespace fs = std::filesystem;

constexpr wchar_t kUninstallKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr char kExplicitPathVariable[] = "QUORLIN_EXE";
// Registry key names are at most 255 characters.
constexpr DWORD kSubkeyNameChars = 256;
// DisplayName and InstallLocation are read into this many bytes; longer values count as absent.
constexpr DWORD kValueBytes = 2048;

// Opens `subkey` of `parent` for reading in the 64-bit view, else in the process's default view.
// The 32-bit view, where 32-bit installers register on 64-bit Windows, is never asked for.
UniqueRegKey open_key_for_reading(HKEY parent, const wchar_t* subkey) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(parent, subkey, 0, KEY_READ | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS) {
    return UniqueRegKey(key);
  }
  if (RegOpenKeyExW(parent, subkey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    return UniqueRegKey(key);
  }
  return UniqueRegKey();
}

// A REG_SZ or REG_EXPAND_SZ value up to its first NUL, taken as stored (no variables expanded).
// Empty for a missing value, another type, or a value longer than kValueBytes.
std::wstring read_text_value(HKEY key, const wchar_t* name) {
  std::array<wchar_t, kValueBytes / sizeof(wchar_t)> buffer{};
  DWORD type = 0;
  DWORD size = kValueBytes;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size)
      != ERROR_SUCCESS) {
    return std::wstring();
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) {
    return std::wstring();
  }
  // The stored text need not end with a NUL, and may hold one early: cut at whichever comes
  // first within the bytes actually read.
  const std::size_t chars = size / sizeof(wchar_t);
  const auto end = std::find(buffer.begin(), buffer.begin() + chars, L'\0');
  return std::wstring(buffer.begin(), end);
}

// The candidate filter's view of one path: its final path when it names a regular file.
bool read_regular_file(const std::wstring& path, PathFacts& facts) {
  return read_path_facts(path, facts) == ERROR_SUCCESS && facts.regular;
}

ExeCandidateKey make_key(const std::set<std::string>& registry_set,
                         const ExeCandidate& candidate,
                         std::int64_t last_write) {
  ExeCandidateKey key;
  key.candidate = candidate;
  key.path_utf8 = wide_to_utf8(candidate.path);
  key.from_registry = registry_set.count(ascii_lower(key.path_utf8)) > 0;
  key.last_write = last_write;
  return key;
}

// The name rules one walk applies.
enum NameRules : unsigned { kPlainName = 1, kVersionedName = 2 };

struct ScanMatches {
  std::vector<std::wstring> plain;
  std::vector<std::wstring> versioned;
};

enum class EntryKind { kOther, kFile, kDirectory };

// Kind of an entry with links followed, so a link to a file is a file and a junction or a link
// to a directory is a directory. An entry whose status cannot be read is neither.
EntryKind entry_kind(const fs::directory_entry& entry) {
  std::error_code error;
  const fs::file_status status = entry.status(error);
  if (error) {
    return EntryKind::kOther;
  }
  if (fs::is_regular_file(status)) {
    return EntryKind::kFile;
  }
  if (fs::is_directory(status)) {
    return EntryKind::kDirectory;
  }
  return EntryKind::kOther;
}

// Both name rules need this exact-case prefix. Testing it on the wide name first spares the
// UTF-8 conversion, and at level 2 the status query, for the many files that cannot match.
bool may_match(const fs::path& file_name) {
  return file_name.native().starts_with(L"Quorlin");
}

void match_file(const fs::path& path, unsigned rules, ScanMatches& matches) {
  const fs::path file_name = path.filename();
  if (!may_match(file_name)) {
    return;
  }
  const std::string name = wide_to_utf8(file_name.native());
  if ((rules & kPlainName) != 0 && parser_exe_name_matches(kParserExeName, name)) {
    matches.plain.push_back(path.native());
  }
  if ((rules & kVersionedName) != 0 && parser_exe_name_matches(kVersionedParserExeName, name)) {
    matches.versioned.push_back(path.native());
  }
}

// Calls `visit` for each entry of `dir` in listing order. False when the listing cannot be
// opened. A failure to advance is not the end of the listing: it throws, and ends the search.
template <typename Visit>
bool for_each_entry(const fs::path& dir, Visit&& visit) {
  std::error_code error;
  fs::directory_iterator it(dir, error);
  if (error) {
    return false;
  }
  const fs::directory_iterator end;
  while (it != end) {
    visit(*it);
    it.increment(error);
    if (error) {
      throw fs::filesystem_error("directory_iterator::operator++", dir, error);
    }
  }
  return true;
}

// Regular files on level 0 first, then each level-1 directory in listing order with its files
// and, at the place of each of its subdirectories, that subdirectory's files (level 2).
void scan_tree(const fs::path& root, unsigned rules, ScanMatches& matches) {
  std::vector<fs::path> level1_dirs;
  const bool listed = for_each_entry(root, [&](const fs::directory_entry& entry) {
    switch (entry_kind(entry)) {
      case EntryKind::kFile:
        match_file(entry.path(), rules, matches);
        break;
      case EntryKind::kDirectory:
        level1_dirs.push_back(entry.path());
        break;
      case EntryKind::kOther:
        break;
    }
  });
  if (!listed) {
    return;
  }
  for (const fs::path& dir : level1_dirs) {
    for_each_entry(dir, [&](const fs::directory_entry& entry) {
      switch (entry_kind(entry)) {
        case EntryKind::kFile:
          match_file(entry.path(), rules, matches);
          break;
        case EntryKind::kDirectory:
          for_each_entry(entry.path(), [&](const fs::directory_entry& leaf) {
            if (may_match(leaf.path().filename()) && entry_kind(leaf) == EntryKind::kFile) {
              match_file(leaf.path(), rules, matches);
            }
          });
          break;
        case EntryKind::kOther:
          break;
      }
    });
  }
}

}  // namespace

std::wstring canonical_regular_file(const std::wstring& path) {
  PathFacts facts;
  if (!read_regular_file(path, facts)) {
    return std::wstring();
  }
  return facts.final_path;
}

std::int64_t last_write_ticks(const std::wstring& path) {
  PathFacts facts;
  if (read_path_facts(path, facts) != ERROR_SUCCESS) {
    return kUnknownWriteTime;
  }
  return facts.last_write;
}

std::vector<std::wstring> registry_install_locations() {
  const std::wstring product = utf8_to_wide(kParserProductName);
  std::vector<std::wstring> locations;
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    const UniqueRegKey uninstall = open_key_for_reading(root, kUninstallKey);
    if (!uninstall) {
      continue;
    }
    for (DWORD index = 0;; ++index) {
      std::array<wchar_t, kSubkeyNameChars> name{};
      DWORD name_chars = kSubkeyNameChars;
      if (RegEnumKeyExW(
              uninstall.get(), index, name.data(), &name_chars, nullptr, nullptr, nullptr, nullptr)
          != ERROR_SUCCESS) {
        break;
      }
      const UniqueRegKey entry = open_key_for_reading(uninstall.get(), name.data());
      if (!entry) {
        continue;
      }
      if (read_text_value(entry.get(), L"DisplayName").find(product) == std::wstring::npos) {
        continue;
      }
      std::wstring location = read_text_value(entry.get(), L"InstallLocation");
      if (!location.empty()) {
        locations.push_back(std::move(location));
      }
    }
  }
  return locations;
}

std::vector<std::wstring> parser_exe_search_roots() {
  std::vector<std::wstring> roots;
  std::error_code error;
  const fs::path current = fs::current_path(error);
  if (!error) {
    add_unique_directory(roots, current.native());
  }
  // Fixed English names under the home folder, not the shell's relocatable known folders. With
  // no home folder the joins give the bare names, taken against the current directory.
  const fs::path home = expand_home("~");
  for (const wchar_t* name : {L"Downloads", L"Desktop", L"Documents"}) {
    add_unique_directory(roots, (home / name).native());
  }
  add_unique_directory(roots, (fs::path(get_env_wide("LOCALAPPDATA")) / L"Programs").native());
  add_unique_directory(roots, get_env_wide("ProgramFiles"));
  add_unique_directory(roots, get_env_wide("ProgramFiles(x86)"));
  add_unique_directory(roots, utf8_to_wide(kDeveloperFolder));
  return roots;
}

void scan_for_parser_exe(const std::wstring& root,
                         const std::string& name,
                         std::vector<std::wstring>& candidates) {
  ScanMatches matches;
  const bool plain = name == kParserExeName;
  scan_tree(fs::path(root), plain ? kPlainName : kVersionedName, matches);
  const std::vector<std::wstring>& found = plain ? matches.plain : matches.versioned;
  candidates.insert(candidates.end(), found.begin(), found.end());
}

bool compare_exe_candidates(const std::set<std::string>& registry_set,
                            const ExeCandidate& a,
                            const ExeCandidate& b) {
  return exe_candidate_key_before(make_key(registry_set, a, last_write_ticks(a.path)),
                                  make_key(registry_set, b, last_write_ticks(b.path)));
}

ParserExeLocation locate_parser_exe(const std::string& explicit_path) {
  std::vector<std::wstring> candidates;

  std::string explicit_text = trim(explicit_path);
  if (explicit_text.empty()) {
    explicit_text = trim(wide_to_utf8(get_env_wide(kExplicitPathVariable)));
  }
  if (!explicit_text.empty()) {
    candidates.push_back(expand_home(explicit_text));
  }

  std::set<std::string> registry_set;
  for (const std::wstring& folder : registry_install_locations()) {
    std::wstring joined = (fs::path(folder) / kParserExeName).native();
    PathFacts facts;
    if (read_path_facts(joined, facts) == ERROR_SUCCESS) {
      registry_set.insert(ascii_lower(wide_to_utf8(facts.final_path)));
    }
    candidates.push_back(std::move(joined));
  }

  // One walk per folder serves both name rules; appending all "Quorlin.exe" matches before the
  // versioned ones gives the same candidate order as a walk per rule.
  for (const std::wstring& root : parser_exe_search_roots()) {
    ScanMatches matches;
    scan_tree(fs::path(root), kPlainName | kVersionedName, matches);
    candidates.insert(candidates.end(), matches.plain.begin(), matches.plain.end());
    candidates.insert(candidates.end(), matches.versioned.begin(), matches.versioned.end());
  }

  ParserExeLocation location;
  std::int64_t too_old_write = kUnknownWriteTime;
  const VersionParts minimum = min_parser_version();
  std::set<std::string> seen;
  // Keys (version, registry flag, last-write time) are read here, once per candidate, so that
  // files changing during the sort cannot make the order inconsistent.
  std::vector<ExeCandidateKey> usable;
  for (const std::wstring& path : candidates) {
    PathFacts facts;
    if (!read_regular_file(path, facts)) {
      continue;
    }
    if (!seen.insert(ascii_lower(wide_to_utf8(facts.final_path))).second) {
      continue;
    }
    VersionParts version = exe_version(facts.final_path);
    if (!(version < minimum)) {
      usable.push_back(make_key(
          registry_set, ExeCandidate{std::move(version), facts.final_path}, facts.last_write));
    } else if (location.too_old_path.empty() || facts.last_write > too_old_write) {
      location.too_old_path = facts.final_path;
      too_old_write = facts.last_write;
    }
  }

  std::sort(usable.begin(), usable.end(), exe_candidate_key_before);
  if (!usable.empty()) {
    location.best_path = usable.front().candidate.path;
  }
  return location;
}

}  // namespace mml
