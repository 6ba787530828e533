#include "core/versions.h"

#include <windows.h>

#include <string>
#include <vector>

#include "core/text.h"

namespace mml {

bool pe_file_version(const std::wstring& path, VersionParts& parts) {
  DWORD ignored_handle = 0;
  // 0 covers both a file that cannot be opened and one without a version resource (1812).
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored_handle);
  if (size == 0) {
    return false;
  }
  std::vector<unsigned char> info(size, 0);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, info.data())) {
    return false;
  }
  void* block = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(info.data(), L"\\", &block, &length)) {
    return false;
  }
  // The block points into `info`, so it is read before the buffer goes away.
  return version_from_fixed_file_info(block, length, parts);
}

VersionParts exe_version(const std::wstring& path) {
  std::string found;
  if (find_version_in_path(wide_to_utf8(path), found)) {
    return parse_version(found);
  }
  VersionParts parts;
  if (pe_file_version(path, parts)) {
    return parts;
  }
  return VersionParts();
}

}  // namespace mml
