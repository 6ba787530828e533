#include "core/files.h"

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/crypto.h"
#include "core/text.h"
#include "core/win32/final_path_win32.h"
#include "core/win32/handle.h"

namespace mml {

namespace {

// append_to_file locks the byte at 2^62, far past the end of any real file.
constexpr DWORD kAppendLockOffsetHigh = 0x40000000;

// ReadFile and WriteFile take 32-bit lengths: larger contents go in pieces of this size.
constexpr std::size_t kMaxIoChunk = 1u << 30;

// Pause between two attempts to remove a work directory.
constexpr DWORD kRemovalPauseMs = 50;

[[noreturn]] void throw_file_error(const char* prefix, const std::wstring& path) {
  throw std::runtime_error(prefix + wide_to_utf8(path));
}

void create_parent_directories(const std::wstring& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) {
    std::error_code ignored;
    std::filesystem::create_directories(parent, ignored);
  }
}

// Removes `path` with everything under it; the Win32 error that ended the attempt, or
// ERROR_SUCCESS. Written with Win32 calls because the standard library of this toolchain does
// not see reparse points, and remove_all would follow a directory link into its target.
DWORD remove_tree(const std::wstring& path) {
  const auto result = [](BOOL done) { return done ? DWORD{ERROR_SUCCESS} : GetLastError(); };
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return GetLastError();
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return result(DeleteFileW(path.c_str()));
  }
  // A directory link or junction: RemoveDirectoryW removes the link and leaves its target.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return result(RemoveDirectoryW(path.c_str()));
  }
  if (RemoveDirectoryW(path.c_str())) {
    return ERROR_SUCCESS;
  }
  // Not empty: list the entries first and delete afterwards, so that deleting never races the
  // enumeration.
  std::vector<std::wstring> names;
  {
    WIN32_FIND_DATAW entry;
    const HANDLE raw = FindFirstFileW((path + L"\\*").c_str(), &entry);
    if (raw == INVALID_HANDLE_VALUE) {
      return GetLastError();
    }
    const UniqueFindHandle find(raw);
    do {
      const std::wstring name = entry.cFileName;
      if (name != L"." && name != L"..") {
        names.push_back(name);
      }
    } while (FindNextFileW(find.get(), &entry));
    const DWORD error = GetLastError();
    if (error != ERROR_NO_MORE_FILES) {
      return error;
    }
  }
  for (const std::wstring& name : names) {
    const DWORD error = remove_tree(path + L"\\" + name);
    if (error != ERROR_SUCCESS) {
      return error;
    }
  }
  return result(RemoveDirectoryW(path.c_str()));
}

// What a removal meets while another process still lets go of something in the tree: a file
// open without delete sharing (a sharing violation), a file deleted while still open, which
// stays until its last handle closes (access denied when it is touched again, and its folder
// is not empty yet).
bool may_clear_soon(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED
         || error == ERROR_DIR_NOT_EMPTY;
}

// Opens an existing file for reading, letting other handles read and write it meanwhile (a
// writer may still be at work on it). Invalid when it cannot be opened; GetLastError says why.
UniqueHandle open_for_reading(const std::wstring& path) {
  return UniqueHandle(CreateFileW(path.c_str(),
                                  GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr,
                                  OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL,
                                  nullptr));
}

}  // namespace

bool append_to_file(const std::wstring& path, const std::string& bytes) {
  if (bytes.size() > std::numeric_limits<DWORD>::max()) {
    return false;
  }
  // FILE_APPEND_DATA without FILE_WRITE_DATA makes every write land at the end of the file as
  // it is at that moment, also when another process appended since the open. FILE_READ_DATA is
  // only there because LockFileEx needs read or write data access.
  HANDLE raw = CreateFileW(path.c_str(),
                           FILE_APPEND_DATA | FILE_READ_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr,
                           OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL,
                           nullptr);
  if (raw == INVALID_HANDLE_VALUE) {
    return false;
  }
  const UniqueHandle file(raw);
  // Wine emulates append mode by asking for the file size and then writing at that offset, so
  // two processes appending at once can write over each other. An exclusive lock on one byte far
  // beyond any real end of file serialises the appenders without blocking readers or writers
  // of the data itself (Windows byte-range locks are mandatory). Where locking fails, the write
  // goes ahead unlocked: append mode alone is atomic on Windows.
  OVERLAPPED lock_position{};
  lock_position.OffsetHigh = kAppendLockOffsetHigh;
  const bool locked =
      LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &lock_position) != FALSE;
  DWORD written = 0;
  const bool wrote =
      WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)
      != FALSE;
  if (locked) {
    UnlockFileEx(file.get(), 0, 1, 0, &lock_position);
  }
  return wrote && written == bytes.size();
}

std::string read_file_capped(const std::wstring& path, std::uint64_t cap) {
  const UniqueHandle file = open_for_reading(path);
  if (!file.valid()) {
    throw_file_error("无法读取文件：", path);
  }

  // Never more than cap + 1 bytes: one byte past the cap is enough to know the file is too long.
  const std::uint64_t hold_limit =
      std::min<std::uint64_t>(cap, std::numeric_limits<std::size_t>::max() - 1) + 1;
  // The current size is only a hint (a writer may be changing the file); one byte more lets
  // the read that meets the end of the file run without growing the buffer first.
  LARGE_INTEGER size{};
  std::uint64_t initial = 4096;
  if (GetFileSizeEx(file.get(), &size) && size.QuadPart >= 0) {
    initial = static_cast<std::uint64_t>(size.QuadPart) + 1;
  }
  std::string content(static_cast<std::size_t>(std::min(initial, hold_limit)), '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == content.size()) {
      if (filled >= hold_limit) {
        break;
      }
      content.resize(static_cast<std::size_t>(
          std::min<std::uint64_t>(std::max<std::uint64_t>(filled * 2, 4096), hold_limit)));
    }
    const DWORD wanted = static_cast<DWORD>(std::min(content.size() - filled, kMaxIoChunk));
    DWORD read = 0;
    if (!ReadFile(file.get(), content.data() + filled, wanted, &read, nullptr)) {
      throw_file_error("读取文件失败：", path);
    }
    if (read == 0) {
      break;
    }
    filled += read;
  }
  if (filled > cap) {
    throw_file_error("文件超过安全上限：", path);
  }
  content.resize(filled);
  return content;
}

std::string read_file(const std::wstring& path) {
  return read_file_capped(path, kReadFileDefaultCap);
}

bool file_starts_with_mz(const std::wstring& path) {
  const UniqueHandle file = open_for_reading(path);
  if (!file.valid()) {
    return false;
  }
  char header[2] = {};
  DWORD filled = 0;
  // A read may return fewer bytes than asked for before the end of the file.
  while (filled < sizeof header) {
    DWORD read = 0;
    if (!ReadFile(file.get(), header + filled, sizeof header - filled, &read, nullptr)
        || read == 0) {
      return false;
    }
    filled += read;
  }
  return starts_with_mz(std::string_view(header, sizeof header));
}

void write_file(const std::wstring& path, const std::string& content) {
  create_parent_directories(path);
  HANDLE raw = CreateFileW(path.c_str(),
                           GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr,
                           CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL,
                           nullptr);
  if (raw == INVALID_HANDLE_VALUE) {
    throw_file_error("无法写入文件：", path);
  }
  const UniqueHandle file(raw);
  // WriteFile hands the bytes straight to the system: there is no buffer of ours left to flush
  // once it has succeeded.
  std::size_t done = 0;
  while (done < content.size()) {
    const DWORD wanted = static_cast<DWORD>(std::min(content.size() - done, kMaxIoChunk));
    DWORD written = 0;
    if (!WriteFile(file.get(), content.data() + done, wanted, &written, nullptr) || written == 0) {
      throw_file_error("写入文件失败：", path);
    }
    done += written;
  }
}

void replace_file_atomically(const std::wstring& path, const std::string& content) {
  create_parent_directories(path);
  const std::wstring temporary = path + L".tmp." + utf8_to_wide(random_id());
  try {
    write_file(temporary, content);
  } catch (...) {
    DeleteFileW(temporary.c_str());
    throw;
  }
  // Same directory, so the move is a rename: readers see the old file or the new one. It fails
  // while another handle holds the target open without delete sharing.
  if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    DeleteFileW(temporary.c_str());
    throw_file_error("原子替换文件失败：", path);
  }
}

bool move_file_replacing(const std::wstring& from, const std::wstring& to) {
  // No MOVEFILE_COPY_ALLOWED: the callers move within one directory, where a copy would only
  // hide a failure behind a slow, non-atomic replacement.
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

PathKind path_kind(const std::wstring& path) {
  // Opening the path, not reading its attributes: the mingw runtime's stat reports a link's own
  // attributes, so a broken link would pass for an existing file.
  PathFacts facts;
  if (read_path_facts(path, facts) != ERROR_SUCCESS) {
    return PathKind::Missing;
  }
  if (facts.regular) {
    return PathKind::RegularFile;
  }
  return facts.directory ? PathKind::Directory : PathKind::Other;
}

WorkDirectoryGuard::~WorkDirectoryGuard() {
  std::wstring path = path_;
  while (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/')) {
    path.pop_back();
  }
  if (path.empty()) {
    return;
  }
  // A parser program ended through its job object, or a virus scanner looking at a new file,
  // may hold a file in the tree for a moment after the call is over: try again for a short
  // while before leaving the folder behind.
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    const DWORD error = remove_tree(path);
    const ULONGLONG elapsed = GetTickCount64() - start;
    if (error == ERROR_SUCCESS || !may_clear_soon(error)
        || elapsed + kRemovalPauseMs > kWorkDirectoryRemovalMs) {
      return;
    }
    Sleep(kRemovalPauseMs);
  }
}

}  // namespace mml
