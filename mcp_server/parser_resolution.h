#pragma once
// Which parser program the server's tools use, and what they answer when there is none.
// resolve_parser_exe honours the `exe_path` argument, else QUORLIN_EXE, refuses portable and
// setup builds by their file name, offers the best "Quorlin_V*.exe" beside the server's own
// executable, and then asks the locator, for which all of these are only the explicit candidate.
// resolve_model_name settles the AI model name that integration requests carry.
//
// The name rules, the error objects, the model name and the own-directory order on keys read
// beforehand call no OS service; resolve_parser_exe, is_portable_or_setup_name and
// compare_exe_paths read the file system and build for Windows only.
//
// Threads: the server's main thread; nothing here keeps state or takes a lock.
// Errors: resolve_parser_exe catches nothing. A failed listing advance (own directory or
// locator) throws std::filesystem::filesystem_error, a path version part above 2,147,483,647
// std::out_of_range, an unreadable own executable path the std::runtime_error of own_exe_dir.

#include <cstdint>
#include <string>

#include "core/json.h"
#include "core/locator.h"
#include "core/parser_exe_resolution.h"
#include "core/release_urls.h"
#include "core/versions.h"
#include "mcp_server/server_state.h"

namespace mml {

// Settles the parser program from the tool arguments (only `exe_path` is read).
ParserExeResolution resolve_parser_exe(const JsonValue& arguments);

// True when the file name of `path` names a portable or setup build.
bool is_portable_or_setup_name(const std::wstring& path);
// The same rule on a UTF-8 file name: "_免安装" or "_setup" in it, ASCII letters lower-cased.
bool is_portable_or_setup_file_name(const std::string& file_name);

// {"ok":false,"code":"portable_sfx_integration_unsupported","message":...,"download_page_url"}
JsonValue portable_build_error();
// The "software_upgrade_required" object; `found_exe` is the too old program's path (UTF-8).
JsonValue upgrade_required_error(const std::string& found_exe);
// The "software_not_found" object.
JsonValue software_not_found_error();

// True for a UTF-8 file name that may stand in the own-directory scan: "Quorlin_V" ... ".exe"
// in exact case, and not a portable or setup build.
bool is_own_directory_candidate_name(const std::string& file_name);

// What the own-directory order looks at, read once per candidate before ordering.
struct OwnDirectoryCandidate {
  std::wstring path;  // folder joined with the name, as the listing gives it
  std::string path_utf8;
  VersionParts version;  // exe_version of the full path
  std::int64_t last_write = kUnknownWriteTime;
};

// True when `a` goes first: exactly different versions, the higher first; then the later
// last-write time; then the smaller UTF-8 path text, bytes compared unsigned.
bool own_directory_candidate_before(const OwnDirectoryCandidate& a, const OwnDirectoryCandidate& b);

// The same order on two paths, reading their versions and last-write times now.
bool compare_exe_paths(const std::wstring& a, const std::wstring& b);

// The `model_name` argument, trimmed and cut to 128 bytes; when it is blank, the client's name
// (default "mcp-client", cut to 80 bytes) and version (default "unknown", cut to 40 bytes) from
// `state.client_info`, joined by "/". Cuts count bytes and may split a UTF-8 character.
std::string resolve_model_name(const McpServerState& state, const JsonValue& arguments);

}  // namespace mml
