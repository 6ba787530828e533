#include "core/win32/final_path_win32.h"

#include <string>

#include "core/text.h"
#include "core/win32/handle.h"

namespace mml {

namespace {

std::int64_t filetime_ticks(const FILETIME& time) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32)
                                   | time.dwLowDateTime);
}

// Calls `fill(buffer, size)`, a Win32 call that returns the length it wrote, the size it needs
// (terminator included) when the buffer is too small, or 0 on failure, until the text fits.
// The needed size can change between calls (a current directory, a renamed folder), so each
// answer is asked for again rather than trusted. Empty on failure.
template <typename Fill>
std::wstring read_into_growing_buffer(const Fill& fill) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = fill(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) {
      return std::wstring();
    }
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    buffer.assign(length, L'\0');
  }
}

}  // namespace

std::wstring full_path_name(const std::wstring& path) {
  return read_into_growing_buffer([&path](wchar_t* buffer, DWORD size) {
    return GetFullPathNameW(path.c_str(), size, buffer, nullptr);
  });
}

std::wstring final_path_from(const FinalPathQuery& query, const std::wstring& opened_as) {
  // GetFinalPathNameByHandleW fails on handles that were opened all the same: some RAM-disk and
  // image drivers answer ERROR_INVALID_FUNCTION, a share whose parent folders the user may not
  // query ERROR_ACCESS_DENIED, and a volume mounted only in a folder has no DOS name at all.
  // The name as opened, or as given, still names the file then; without a fallback every path
  // on such a volume (a TEMP folder, the server itself) would be refused.
  for (const DWORD flags :
       {DWORD{FILE_NAME_NORMALIZED | VOLUME_NAME_DOS}, DWORD{FILE_NAME_OPENED | VOLUME_NAME_DOS}}) {
    const std::wstring path = query(flags);
    if (!path.empty()) {
      return strip_long_path_prefix(path);
    }
  }
  if (opened_as.empty()) {
    return std::wstring();
  }
  return strip_long_path_prefix(full_path_name(opened_as));
}

std::wstring final_path_of(HANDLE file, const std::wstring& opened_as) {
  const auto query = [file](DWORD flags) {
    return read_into_growing_buffer([file, flags](wchar_t* buffer, DWORD size) {
      return GetFinalPathNameByHandleW(file, buffer, size, flags);
    });
  };
  return final_path_from(query, opened_as);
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
  facts.final_path = final_path_of(file.get(), path);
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
