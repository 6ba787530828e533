#include "core/win32/final_path_win32.h"

#include <string>
#include <string_view>

#include "core/win32/handle.h"

namespace mml {

namespace {

std::wstring strip_long_path_prefix(const std::wstring& path) {
  static constexpr std::wstring_view kUncPrefix = L"\\\\?\\UNC\\";
  static constexpr std::wstring_view kLocalPrefix = L"\\\\?\\";
  if (path.starts_with(kUncPrefix)) {
    return L"\\\\" + path.substr(kUncPrefix.size());
  }
  if (path.starts_with(kLocalPrefix)) {
    return path.substr(kLocalPrefix.size());
  }
  return path;
}

std::int64_t filetime_ticks(const FILETIME& time) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32)
                                   | time.dwLowDateTime);
}

}  // namespace

std::wstring final_path_of(HANDLE file) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(file,
                                                   buffer.data(),
                                                   static_cast<DWORD>(buffer.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) {
      return std::wstring();
    }
    if (length < buffer.size()) {
      buffer.resize(length);
      return strip_long_path_prefix(buffer);
    }
    // Too small: `length` is the size needed, terminator included.
    buffer.assign(length, L'\0');
  }
}

DWORD read_path_facts(const std::wstring& path, PathFacts& facts) {
  if (path.empty()) {
    return ERROR_PATH_NOT_FOUND;
  }
  // No access rights are needed for the queries below; full sharing keeps a program that is
  // being written or run by someone else readable. Backup semantics lets directories open.
  const UniqueHandle file(CreateFileW(path.c_str(),
                                      0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr,
                                      OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS,
                                      nullptr));
  if (!file.valid()) {
    return GetLastError();
  }
  facts = PathFacts();
  facts.final_path = final_path_of(file.get());
  if (facts.final_path.empty()) {
    const DWORD error = GetLastError();
    return error != ERROR_SUCCESS ? error : ERROR_INVALID_FUNCTION;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) {
    return ERROR_SUCCESS;
  }
  facts.last_write = filetime_ticks(info.ftLastWriteTime);
  facts.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  facts.regular = !facts.directory;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // A symbolic link or junction that still shows here was not followed.
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &tag, sizeof tag)
        || tag.ReparseTag == IO_REPARSE_TAG_SYMLINK
        || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT) {
      facts.regular = false;
      facts.directory = false;
    }
  }
  return ERROR_SUCCESS;
}

}  // namespace mml
