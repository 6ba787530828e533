#pragma once
// Installing the parser program from a downloaded ZIP package. Every member is checked before
// anything is written; the package is then extracted into a temporary folder inside the
// destination, the launch program is checked there, and the package's top folder (the first
// part of the launch path) is moved into the destination in one rename. Members outside the top
// folder are discarded with the temporary folder.
//
// A package is accepted when it has 1 to 5,000 members whose declared uncompressed sizes add up
// to at most 1 GiB, no member name is absolute, has a ".." part or a ":" (drive letters, stream
// names), no member is a symbolic link, every file member is stored or deflated and not
// encrypted, and the launch program is among the members, starts with "MZ" and carries the
// expected version.
//
// No shared state; an install runs on the caller's thread. Failures are std::runtime_error with
// the user-facing message; before the final move they leave the destination as it was and no
// temporary folder behind (removal errors aside).

#include <string>
#include <vector>

namespace mml {

// Installs the package `zip_path` into the existing directory `destination_dir` and returns the
// absolute path of the launch program `launch_relative_path` ("/" or "\" separated, at least two
// parts) in its final place. When that program is already there with exactly `version_text`'s
// version, returns its path without reading the package. The out-of-range error of
// parse_version and exe_version and the errors of random_id pass unchanged. Windows only.
std::wstring install_zip_package(const std::wstring& zip_path,
                                 const std::wstring& destination_dir,
                                 const std::string& launch_relative_path,
                                 const std::string& version_text);

// `text` with every "\" taken as "/", split on "/", empty parts dropped ("." parts are kept).
std::vector<std::string> split_relative_path(const std::string& text);

// Throws "下载 ZIP 包含不安全路径。" when the member name `name` starts with "/" or "\", or one of
// its parts is ".." or contains ":". Empty parts are allowed.
void check_zip_member_name(const std::string& name);

// Renames the directory `from` to `to`, copying across volumes where the platform allows; false
// when it could not be moved. An existing directory at `to` is never replaced.
bool move_directory_into_place(const std::wstring& from, const std::wstring& to);

}  // namespace mml
