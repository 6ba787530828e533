#include "core/zip_install.h"

#include <windows.h>

#include <string>

namespace mml {

bool move_directory_into_place(const std::wstring& from, const std::wstring& to) {
  // The flags of the standard library's rename first, then a plain replacing rename once more.
  // MOVEFILE_REPLACE_EXISTING replaces files only: an existing directory at `to` stays.
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
    return true;
  }
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

}  // namespace mml
