#pragma once
// Locating the parser program on this machine. Candidates come from an explicit path (or the
// QUORLIN_EXE variable), from the install folders of the uninstall registry (HKLM, then HKCU;
// 64-bit view, else the default view; never the 32-bit view) and from a fixed list of folders
// scanned two levels deep for "Quorlin.exe" and "Quorlin_V<version>.exe". Real regular files are
// kept once each (by canonical path, ignoring case), versions below 1.3.8 are set aside, and the
// rest are ordered: higher version, then registry-installed, then written later, then smaller
// path text. The programs found are never run; only their version resources are read.
//
// Nothing is cached and no lock is held; calls may run on any thread. The file system and the
// registry may change during a search: each candidate's version, registry flag and last-write
// time are read once, before ordering, so the order stays consistent. Anything missing or
// unreadable is skipped. Two errors end a search: the std::filesystem::filesystem_error of a
// failed listing advance ("directory_iterator::operator++", on any of the three levels) and the
// std::out_of_range of parse_version for a path whose version has a part above 2,147,483,647.
// Callers turn them into their own failure results.

#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "core/versions.h"

namespace mml {

// The plain program file name, matched exactly (case included).
inline constexpr char kParserExeName[] = "Quorlin.exe";
// The name argument that selects the versioned file name pattern; not a wildcard.
inline constexpr char kVersionedParserExeName[] = "Quorlin_V*.exe";
// An uninstall entry counts when its DisplayName contains this text (exact case).
inline constexpr char kParserProductName[] = "Quorlin";
// The vendor's developer install folder: the last folder the parser program search scans, and
// the last place the skill program looks for its bridge program.
inline constexpr char kDeveloperFolder[] = "E:/Veltane自研软件/Quorlin";

// The result of a search; either path, or both, may be empty.
struct ParserExeLocation {
  // Canonical path of the chosen program (version at least 1.3.8).
  std::wstring best_path;
  // Canonical path of the candidate below 1.3.8, or without a version, written last.
  std::wstring too_old_path;
};

// One usable candidate (version at least 1.3.8).
struct ExeCandidate {
  VersionParts version;
  std::wstring path;  // canonical
};

// An unreadable last-write time sorts as the earliest possible time.
inline constexpr std::int64_t kUnknownWriteTime = std::numeric_limits<std::int64_t>::min();

// Everything the candidate order looks at, read once per candidate.
struct ExeCandidateKey {
  ExeCandidate candidate;
  // The ASCII-lower-cased UTF-8 canonical path is in the registry set.
  bool from_registry = false;
  // Last-write time in 100-nanosecond ticks; kUnknownWriteTime when it cannot be read.
  std::int64_t last_write = kUnknownWriteTime;
  // UTF-8 text of the canonical path, as spelled.
  std::string path_utf8;
};

// Searches the machine. `explicit_path` (UTF-8, "~" expanded; when blank, QUORLIN_EXE) is one
// more candidate with no privilege over the others. Throws only the two errors named above.
ParserExeLocation locate_parser_exe(const std::string& explicit_path);

// InstallLocation values (as stored) of the uninstall entries whose DisplayName contains
// "Quorlin": HKLM first, then HKCU, each in enumeration order.
std::vector<std::wstring> registry_install_locations();

// The folders to scan, canonical, in order, no two equal ignoring case: the current directory;
// Downloads, Desktop and Documents under the home directory; %LOCALAPPDATA%\Programs;
// %ProgramFiles%; %ProgramFiles(x86)%; kDeveloperFolder.
std::vector<std::wstring> parser_exe_search_roots();

// Appends to `candidates` the paths (folder joined with the entry name, not canonical) of the
// regular files under `root`, on levels 0 to 2, whose name matches `name`: exactly
// "Quorlin.exe" when `name` is kParserExeName, else the versioned file name pattern. A folder
// that cannot be listed is skipped; a failed listing advance throws.
void scan_for_parser_exe(const std::wstring& root,
                         const std::string& name,
                         std::vector<std::wstring>& candidates);

// True when `a` goes before `b`; reads both files' last-write times now. `registry_set` holds
// the ASCII-lower-cased UTF-8 canonical paths of the registry candidates.
bool compare_exe_candidates(const std::set<std::string>& registry_set,
                            const ExeCandidate& a,
                            const ExeCandidate& b);

// The same order on keys read beforehand: a strict weak order even while files change.
bool exe_candidate_key_before(const ExeCandidateKey& a, const ExeCandidateKey& b);

// The canonical path of `path` (every link and junction followed, spelled as the file system
// stores it) when it names a regular file, as the candidate filter judges one; empty when it
// is missing, unreadable, a directory, or a link or junction that was not resolved.
std::wstring canonical_regular_file(const std::wstring& path);

// Last-write time of the file or folder that `path` finally names (links followed), in
// 100-nanosecond ticks; kUnknownWriteTime when it cannot be read. The one reader of last-write
// times for every order of parser programs (the locator's and the server's own folder's).
std::int64_t last_write_ticks(const std::wstring& path);

// The file name rule of scan_for_parser_exe for one UTF-8 file name.
bool parser_exe_name_matches(const std::string& name, const std::string& file_name);

}  // namespace mml
