#pragma once
// The OS-free half of the ZIP package install: the archive reader (libzip over bytes held in
// memory), the check pass that finds every refusable member before anything is written, and
// the extraction pass that streams each member into its file in 64 KiB steps.
//
// A reader belongs to one thread at a time. Failures are std::runtime_error with the install's
// user-facing messages.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

struct zip;

namespace mml {

// Package limits: members, and the sum of their declared uncompressed sizes.
inline constexpr std::uint64_t kZipMaxMembers = 5000;
inline constexpr std::uint64_t kZipMaxUnpackedBytes = 1073741824;
// Members are inflated in steps of this many bytes, straight into their files.
inline constexpr std::size_t kZipReadChunk = 65536;

// What the archive's central directory says about one member.
struct ZipMemberStat {
  std::string name;        // as stored, bytes unchanged
  std::uint64_t size = 0;  // declared uncompressed size
  std::uint32_t external_attributes = 0;
  bool is_directory = false;  // name ends with "/" or the DOS directory attribute is set
  bool extractable = false;   // stored or deflated, and not encrypted
};

// Owns an open archive reader and ends it when the scope ends. Move-only; empty when opening
// failed.
class ZipReaderGuard {
 public:
  ZipReaderGuard() = default;
  explicit ZipReaderGuard(zip* archive) : archive_(archive) {}
  ~ZipReaderGuard() { reset(); }
  ZipReaderGuard(ZipReaderGuard&& other) noexcept : archive_(other.archive_) {
    other.archive_ = nullptr;
  }
  ZipReaderGuard& operator=(ZipReaderGuard&& other) noexcept;
  ZipReaderGuard(const ZipReaderGuard&) = delete;
  ZipReaderGuard& operator=(const ZipReaderGuard&) = delete;

  zip* get() const { return archive_; }
  explicit operator bool() const { return archive_ != nullptr; }
  void reset(zip* archive = nullptr);

 private:
  zip* archive_ = nullptr;
};

// A reader over `bytes`, which are not copied and must outlive it; empty when they are not a
// readable archive.
ZipReaderGuard open_zip_from_memory(std::string_view bytes);

// The number of central-directory entries.
std::uint64_t zip_member_count(const ZipReaderGuard& reader);

// Fills `stat` for member `index`; false when its record cannot be read.
bool zip_member_stat(const ZipReaderGuard& reader, std::uint64_t index, ZipMemberStat& stat);

// The check pass over every member in index order: count, names, links, declared total size,
// presence of `launch_member_name` (compared byte for byte), and last the compression method and
// encryption of every file member. Returns the members' records; throws the first failure.
std::vector<ZipMemberStat> check_zip_members(const ZipReaderGuard& reader,
                                             const std::string& launch_member_name);

// The parts of a member name under the extraction folder: "\" taken as "/", empty and "." parts
// skipped.
std::vector<std::string> zip_output_parts(const std::string& name);

// Extracts member i of `members` (as check_zip_members returned them) to `outputs[i]`, in index
// order: parent folders are created as needed, a directory member becomes a folder, a file
// member is written byte for byte (a later member of the same name replaces an earlier one).
// A member whose content cannot be read in full, fails its CRC or differs in length from its
// declared size throws "下载 ZIP 解压失败。"; a file that cannot be written throws
// "下载 ZIP 解压写入失败。". What was written before a failure stays for the caller to remove.
void extract_zip_members(const ZipReaderGuard& reader,
                         const std::vector<ZipMemberStat>& members,
                         const std::vector<std::filesystem::path>& outputs);

}  // namespace mml
