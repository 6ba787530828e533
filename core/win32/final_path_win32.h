#pragma once
// What a path finally names, read through one opened handle: the final path (every link and
// junction followed, spelled as the file system stores it, without the "\\?\" prefix unless
// the path is too long to open without it), whether it is a directory or a regular file, and
// its last-write time. The standard library's canonical forms are not used for this: the mingw
// runtime's version keeps the caller's letter case and does not follow Windows links or
// junctions.
//
// No state; any thread. Nothing throws: a path that cannot be opened reports its Win32 error.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

namespace mml {

struct PathFacts {
  std::wstring final_path;
  bool directory = false;
  // Not a directory, and not a symbolic link or junction left unresolved. Other reparse points
  // (deduplicated or cloud files, for instance) are ordinary files.
  bool regular = false;
  // 100-nanosecond ticks since 1601; INT64_MIN when it cannot be read.
  std::int64_t last_write = INT64_MIN;
};

// GetFullPathNameW: relative to the current directory, "." and ".." removed lexically, nothing
// looked up on disk. Empty on failure.
std::wstring full_path_name(const std::wstring& path);

// One GetFinalPathNameByHandleW question about an opened handle with the given flags: the
// path as the system gives it ("\\?\" prefix included), or empty with the Win32 error as the
// thread's last error.
using FinalPathQuery = std::function<std::wstring(DWORD flags)>;

// The final path that `query` gives: the normalized name; where the system cannot give that
// (a volume without a drive letter, some RAM-disk and image drivers, a share whose parent
// folders the user may not query), the name as opened; where that fails too, `opened_as` made
// absolute (lexically, relative to the current directory). The "\\?\" prefix comes off as
// strip_long_path_prefix says. Empty when every step fails or `opened_as` is empty too; the
// last error is then that of the failed step.
std::wstring final_path_from(const FinalPathQuery& query, const std::wstring& opened_as);

// final_path_from with the real query on `file`. Without `opened_as` only the two queries are
// tried.
std::wstring final_path_of(HANDLE file, const std::wstring& opened_as = std::wstring());

// Opens `path` (links followed) and reads its facts; the final path is final_path_of with
// `path` as the last fallback. On failure returns the Win32 error of the open or of the last
// step of final_path_of (never ERROR_SUCCESS) and leaves `facts` unspecified.
DWORD read_path_facts(const std::wstring& path, PathFacts& facts);

}  // namespace mml
