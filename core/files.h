#pragma once
// File access on the local file system. Paths are wide strings (UTF-16 on Windows) and file
// contents are raw bytes: no line-end translation anywhere.
//
// Functions hold no state and may be called from any thread; files shared between threads or
// processes are guarded by the callers. Failures are reported as documented per function.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace mml {

// Appends `bytes` to the file at `path`, creating it when missing, in one write at the current
// end of the file, so that concurrent appenders (threads or processes) never overwrite or
// split each other's data. Other handles may read and write the file meanwhile. False when
// the file cannot be opened or the write fails.
bool append_to_file(const std::wstring& path, const std::string& bytes);

// Whole-file reads and writes. Files are opened sharing read and write access (not deletion),
// so that a reader and a writer in other processes may hold the same file meanwhile. Each
// failure is a std::runtime_error whose text is a fixed prefix followed by the path in UTF-8.

// The cap of read_file: 64 MiB.
inline constexpr std::uint64_t kReadFileDefaultCap = 67108864;

// The whole content of the file; at most `cap` + 1 bytes are ever held. Throws
// "无法读取文件：", "读取文件失败：" or "文件超过安全上限：" (content longer than `cap`).
std::string read_file_capped(const std::wstring& path, std::uint64_t cap);
// read_file_capped with kReadFileDefaultCap.
std::string read_file(const std::wstring& path);

// Creates the parent directories (errors ignored), then creates or truncates the file and
// writes `content`. Throws "无法写入文件：" or "写入文件失败：" (a partly written file stays).
void write_file(const std::wstring& path, const std::string& content);

// Writes `content` to "<path>.tmp.<random id>" beside the target and renames it over the
// target, so that a reader sees the old or the new file, never a mixture. write_file's failures
// pass through; a failed rename throws "原子替换文件失败：" + target and leaves the target
// unchanged. No temporary file is left behind on any failure.
void replace_file_atomically(const std::wstring& path, const std::string& content);

// True when `first_bytes` begins with "MZ", the signature of every Windows executable.
inline bool starts_with_mz(std::string_view first_bytes) {
  return first_bytes.substr(0, 2) == "MZ";
}
// starts_with_mz over the first two bytes of the file at `path`, opened with the sharing of
// read_file (other processes may be writing or running it). False when the file cannot be
// opened or read, or holds fewer than two bytes. Never throws.
bool file_starts_with_mz(const std::wstring& path);

// Renames the file `from` onto `to` (same volume), replacing a file that stands there. False
// when the rename fails: `to` is then untouched (for example while another handle holds it
// open without delete sharing, or when it is a directory).
bool move_file_replacing(const std::wstring& from, const std::wstring& to);

// What a path names, links and junctions followed to their target.
enum class PathKind {
  Missing,  // nothing there, a broken link, or a path that cannot be opened at all
  RegularFile,
  Directory,
  Other,  // neither, such as a link that stayed unresolved
};
PathKind path_kind(const std::wstring& path);

// How long WorkDirectoryGuard keeps trying while files in its directory are still held.
inline constexpr std::uint32_t kWorkDirectoryRemovalMs = 2000;

// Removes a temporary directory with everything in it when the scope ends, normally or by an
// exception. Links inside are removed as links, never followed. While a file in it is still
// held by another handle (sharing violation, access denied, a folder not empty yet) the removal
// is tried again for up to kWorkDirectoryRemovalMs; any other error, or one that lasts longer,
// ends it silently: the destructor never throws and never reports.
class WorkDirectoryGuard {
 public:
  // Made right after the directory `path` has been created.
  explicit WorkDirectoryGuard(std::wstring path) : path_(std::move(path)) {}
  ~WorkDirectoryGuard();
  WorkDirectoryGuard(const WorkDirectoryGuard&) = delete;
  WorkDirectoryGuard& operator=(const WorkDirectoryGuard&) = delete;

  const std::wstring& path() const { return path_; }

 private:
  std::wstring path_;
};

}  // namespace mml
