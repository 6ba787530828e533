#pragma once
// What a path finally names, read through one opened handle: the final path (every link and
// junction followed, spelled as the file system stores it, without the "\\?\" prefix), whether
// it is a directory or a regular file, and its last-write time. The standard library's
// canonical forms are not used for this: the mingw runtime's version keeps the caller's letter
// case and does not follow Windows links or junctions.
//
// No state; any thread. Nothing throws: a path that cannot be opened reports its Win32 error.

#include <windows.h>

#include <cstdint>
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

// The final path of an opened file or directory handle; empty on failure.
std::wstring final_path_of(HANDLE file);

// Opens `path` (links followed) and reads its facts. On failure returns the Win32 error of the
// open or of the final-path query (never ERROR_SUCCESS) and leaves `facts` unspecified.
DWORD read_path_facts(const std::wstring& path, PathFacts& facts);

}  // namespace mml
