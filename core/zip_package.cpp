#include "core/zip_package.h"

#include <zip.h>

#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/zip_install.h"

namespace mml {

namespace {

// Bits 28 to 31 of the external attributes carry the Unix file type when the archive was made
// on Unix; 0xA is a symbolic link. Other systems leave them 0, so the test needs no "made by".
constexpr std::uint32_t kUnixTypeShift = 28;
constexpr std::uint32_t kUnixTypeSymlink = 0xA;
constexpr std::uint32_t kDosDirectoryAttribute = 0x10;

struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipFile = std::unique_ptr<zip_file_t, ZipFileCloser>;

bool has_unsafe_part(const std::vector<std::string>& parts) {
  for (const std::string& part : parts) {
    if (part == ".." || part.find(':') != std::string::npos) {
      return true;
    }
  }
  return false;
}

std::string with_forward_slashes(std::string text) {
  for (char& c : text) {
    if (c == '\\') {
      c = '/';
    }
  }
  return text;
}

// Every "/"-separated part of `text`, empty ones included.
std::vector<std::string> split_keeping_empty(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = text.find('/', begin);
    if (end == std::string::npos) {
      parts.push_back(text.substr(begin));
      return parts;
    }
    parts.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
}

[[noreturn]] void fail(const char* message) {
  throw std::runtime_error(message);
}

enum class MemberReadStatus { kComplete, kBroken, kWriteFailed };

// Streams member `index` into `out`. kBroken covers every way the content can come out wrong:
// the member cannot be opened, a read fails (libzip reports a CRC mismatch on the read that
// meets the end), or more or fewer bytes arrive than the directory declares. Checking the
// length also bounds what a member with a lying directory entry can write.
MemberReadStatus stream_member(const ZipReaderGuard& reader,
                               std::uint64_t index,
                               std::uint64_t declared_size,
                               std::ofstream& out,
                               std::vector<char>& buffer) {
  ZipFile file(zip_fopen_index(reader.get(), index, 0));
  if (!file) {
    return MemberReadStatus::kBroken;
  }
  std::uint64_t total = 0;
  bool broken = false;
  for (;;) {
    const zip_int64_t got = zip_fread(file.get(), buffer.data(), buffer.size());
    if (got < 0) {
      broken = true;
      break;
    }
    if (got == 0) {
      break;
    }
    total += static_cast<std::uint64_t>(got);
    if (total > declared_size) {
      broken = true;
      break;
    }
    if (!out.write(buffer.data(), static_cast<std::streamsize>(got))) {
      return MemberReadStatus::kWriteFailed;
    }
  }
  if (zip_fclose(file.release()) != 0) {
    broken = true;
  }
  if (broken || total != declared_size) {
    return MemberReadStatus::kBroken;
  }
  return MemberReadStatus::kComplete;
}

}  // namespace

std::vector<std::string> split_relative_path(const std::string& text) {
  std::vector<std::string> parts;
  for (std::string& part : split_keeping_empty(with_forward_slashes(text))) {
    if (!part.empty()) {
      parts.push_back(std::move(part));
    }
  }
  return parts;
}

void check_zip_member_name(const std::string& name) {
  const std::string normalized = with_forward_slashes(name);
  if ((!normalized.empty() && normalized[0] == '/')
      || has_unsafe_part(split_keeping_empty(normalized))) {
    fail("下载 ZIP 包含不安全路径。");
  }
}

ZipReaderGuard& ZipReaderGuard::operator=(ZipReaderGuard&& other) noexcept {
  if (this != &other) {
    reset(other.archive_);
    other.archive_ = nullptr;
  }
  return *this;
}

void ZipReaderGuard::reset(zip* archive) {
  if (archive_ != nullptr) {
    // Read-only: nothing to write back, so discard rather than close.
    zip_discard(archive_);
  }
  archive_ = archive;
}

ZipReaderGuard open_zip_from_memory(std::string_view bytes) {
  // libzip opens a source of no bytes as a new, empty archive; no bytes are no package.
  if (bytes.empty()) {
    return ZipReaderGuard();
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) {
    zip_error_fini(&error);
    return ZipReaderGuard();
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (archive == nullptr) {
    // The archive takes the source over only when it opens.
    zip_source_free(source);
    return ZipReaderGuard();
  }
  return ZipReaderGuard(archive);
}

std::uint64_t zip_member_count(const ZipReaderGuard& reader) {
  const zip_int64_t count = zip_get_num_entries(reader.get(), 0);
  return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

bool zip_member_stat(const ZipReaderGuard& reader, std::uint64_t index, ZipMemberStat& stat) {
  zip_stat_t record;
  zip_stat_init(&record);
  // ZIP_FL_ENC_RAW: the name as stored. Without it libzip turns names that lack the UTF-8 flag
  // into UTF-8 from code page 437, and the launch member is matched byte for byte.
  if (zip_stat_index(reader.get(), index, ZIP_FL_ENC_RAW, &record) != 0) {
    return false;
  }
  constexpr zip_uint64_t kNeeded =
      ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
  if ((record.valid & kNeeded) != kNeeded || record.name == nullptr) {
    return false;
  }
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(reader.get(), index, 0, &system, &attributes) != 0) {
    return false;
  }
  stat.name = record.name;
  stat.size = record.size;
  stat.external_attributes = attributes;
  stat.is_directory =
      (!stat.name.empty() && stat.name.back() == '/') || (attributes & kDosDirectoryAttribute) != 0;
  // libzip also reads bzip2, LZMA, zstd and encrypted members where it was built with them;
  // packages are limited to what every build reads alike.
  stat.extractable = (record.comp_method == ZIP_CM_STORE || record.comp_method == ZIP_CM_DEFLATE)
                     && record.encryption_method == ZIP_EM_NONE;
  return true;
}

std::vector<ZipMemberStat> check_zip_members(const ZipReaderGuard& reader,
                                             const std::string& launch_member_name) {
  const std::uint64_t count = zip_member_count(reader);
  if (count < 1 || count > kZipMaxMembers) {
    fail("下载 ZIP 文件数量异常。");
  }
  std::vector<ZipMemberStat> members(static_cast<std::size_t>(count));
  std::uint64_t total = 0;
  bool launch_seen = false;
  bool all_extractable = true;
  for (std::uint64_t index = 0; index < count; ++index) {
    ZipMemberStat& member = members[static_cast<std::size_t>(index)];
    if (!zip_member_stat(reader, index, member)) {
      fail("下载 ZIP 无法解析成员。");
    }
    check_zip_member_name(member.name);
    if ((member.external_attributes >> kUnixTypeShift) == kUnixTypeSymlink) {
      fail("下载 ZIP 不允许符号链接。");
    }
    // Compared as "more than what is left" so that a declared size near 2^64 cannot wrap the
    // running total back under the limit.
    if (member.size > kZipMaxUnpackedBytes - total) {
      fail("下载 ZIP 解压体积超过 1 GB 安全上限。");
    }
    total += member.size;
    if (member.name == launch_member_name) {
      launch_seen = true;
    }
    if (!member.is_directory && !member.extractable) {
      all_extractable = false;
    }
  }
  if (!launch_seen) {
    fail("下载 ZIP 缺少清单指定的启动 EXE。");
  }
  // Refused here, before anything is written, with the message the extraction would give.
  if (!all_extractable) {
    fail("下载 ZIP 解压失败。");
  }
  return members;
}

std::vector<std::string> zip_output_parts(const std::string& name) {
  std::vector<std::string> parts;
  for (std::string& part : split_relative_path(name)) {
    if (part != ".") {
      parts.push_back(std::move(part));
    }
  }
  return parts;
}

void extract_zip_members(const ZipReaderGuard& reader,
                         const std::vector<ZipMemberStat>& members,
                         const std::vector<std::filesystem::path>& outputs) {
  std::vector<char> buffer(kZipReadChunk);
  for (std::size_t index = 0; index < members.size(); ++index) {
    const ZipMemberStat& member = members[index];
    const std::filesystem::path& output = outputs.at(index);
    std::error_code ignored;
    if (output.has_parent_path()) {
      std::filesystem::create_directories(output.parent_path(), ignored);
    }
    if (member.is_directory) {
      std::filesystem::create_directories(output, ignored);
      continue;
    }
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    if (!out) {
      fail("下载 ZIP 解压写入失败。");
    }
    const MemberReadStatus status = stream_member(reader, index, member.size, out, buffer);
    out.close();
    if (status == MemberReadStatus::kWriteFailed || !out) {
      fail("下载 ZIP 解压写入失败。");
    }
    if (status == MemberReadStatus::kBroken) {
      fail("下载 ZIP 解压失败。");
    }
  }
}

}  // namespace mml
