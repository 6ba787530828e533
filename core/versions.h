#pragma once
// Program versions: the one representation of a version (VersionParts), reading a version from
// text, from an executable's path and from its Windows version resource, the two fixed versions
// of the release, and the three comparisons.
//
// The comparisons disagree on lists of different length on purpose, and each caller uses the
// one it is meant to: `<` (lexicographic, a proper prefix is smaller) for "at least" tests and
// for ordering, `==` (same length, equal parts) for exact checks, and versions_match (first
// three parts, a missing part counting as 0) for "same release" checks. So 1.4.2 < 1.4.2.0,
// 1.4.2 != 1.4.2.0, and versions_match(1.4.2, 1.4.2.0) is true.
//
// Nothing here holds mutable state; every function may be called from any thread. The only
// error that leaves these functions is the std::out_of_range that parse_version raises for a
// digit run above 2,147,483,647 (also through exe_version, from any path text with such a
// version); platform failures while reading a version resource mean "no version".

#include <cstddef>
#include <string>
#include <vector>

namespace mml {

// The parts of a dotted version, most significant first. Empty means "no version known".
// std::vector's own `==` and `<` are the exact and the lexicographic comparison.
using VersionParts = std::vector<int>;

// The version of this release, as `--version` prints it.
inline constexpr char kOwnVersionText[] = "2.1.10";
// The oldest parser program that may be used.
inline constexpr char kMinParserVersionText[] = "1.3.8";

// The first four maximal runs of ASCII digits of `text`, each converted with std::stoi (leading
// zeros allowed); text between runs is skipped. Throws std::out_of_range for a run that does not
// fit a signed 32-bit integer.
VersionParts parse_version(const std::string& text);

// Searches `path_text` for the leftmost "<start of text, '_' or '-'>[Vv]?N.N.N[.N]" and sets
// `version` to the dotted digits. False, with `version` untouched, when there is none.
bool find_version_in_path(const std::string& path_text, std::string& version);

// The four-part file version (not the product version) from the executable's version resource.
// False, with `parts` untouched, on any failure: missing file, no resource, malformed block.
bool pe_file_version(const std::wstring& path, VersionParts& parts);

// The version of an executable: from its full path text when that carries a version (the
// resource is not read then), else from its version resource, else empty.
VersionParts exe_version(const std::wstring& path);

// Reads the file version out of a fixed-file-information block (the root block of a version
// resource) of `length` bytes. False, with `parts` untouched, for a null block, a block shorter
// than 52 bytes or a wrong signature.
bool version_from_fixed_file_info(const void* block, std::size_t length, VersionParts& parts);

// kOwnVersionText as parts: 2, 1, 10.
VersionParts own_version();
// kMinParserVersionText as parts: 1, 3, 8.
VersionParts min_parser_version();

// True when the first three parts agree, a missing part counting as 0.
bool versions_match(const VersionParts& a, const VersionParts& b);

// The parts in decimal joined by "."; "" for the empty list.
std::string version_text(const VersionParts& parts);

}  // namespace mml
