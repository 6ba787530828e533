// Feeds arbitrary bytes to the ZIP package reader, the check pass and the extraction pass, as a
// downloaded package reaches them. Anything may be refused with std::runtime_error; nothing may
// crash. For every archive the check pass accepts, extraction must stay inside its folder:
//
// - every output path lies lexically at or under the extraction folder (checked before anything
//   is written, so that a fault never makes the fuzzer write outside its own temporary folder);
// - after extraction, whether it succeeded or not, everything under the extraction folder is a
//   plain file or folder (no link) that is an output path or one of its parents, and the files
//   hold no more bytes than the members declare in total;
// - beside the extraction folder nothing appeared, vanished or changed: the parent holds only
//   the extraction folder and a sentinel folder with its one file, unchanged.
//
// Every input gets a fresh parent folder under the system temporary directory, removed after it.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/zip_package.h"

namespace {

namespace fs = std::filesystem;

// The launch member of the packages the seeds come from. The check pass is also tried with the
// first member's name, so that an archive refused only for a missing launch member still
// reaches the extraction.
constexpr char kLaunch[] = "Quorlin_V1.5.0/Quorlin_V1.5.0.exe";

// The product accepts up to 1 GiB unpacked. Here every input is extracted to disk, so archives
// declaring more than this smaller total pass through the reader and the check pass only, which
// keeps the fuzzer's disk use and time per input bounded.
constexpr std::uint64_t kFuzzMaxUnpackedBytes = std::uint64_t{64} << 20;

constexpr char kSentinelText[] = "beside the extraction folder\n";

[[noreturn]] void fail(const char* what, const fs::path& path) {
  std::fprintf(stderr, "zip_fuzzer: %s: %s\n", what, path.c_str());
  std::abort();
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// True when `path` is `folder` or lies below it, by the names alone.
bool lexically_under(const fs::path& path, const fs::path& folder) {
  const fs::path relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
  return !relative.empty() && *relative.begin() != "..";
}

// A fresh folder holding the extraction folder "x" and the sentinel folder "s" with one file;
// removed with everything in it when the input is done.
class Sandbox {
 public:
  Sandbox() {
    std::string name = (fs::temp_directory_path() / "zip_fuzzer.XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) {
      fail("cannot create a temporary folder", name);
    }
    parent_ = name;
    extraction_ = parent_ / "x";
    sentinel_ = parent_ / "s";
    fs::create_directory(extraction_);
    fs::create_directory(sentinel_);
    std::ofstream(sentinel_file(), std::ios::binary) << kSentinelText;
  }
  ~Sandbox() {
    std::error_code ignored;
    fs::remove_all(parent_, ignored);
  }
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const fs::path& extraction() const { return extraction_; }

  // Aborts unless the parent holds exactly the extraction folder and the untouched sentinel.
  void check_nothing_beside() const {
    std::error_code error;
    for (fs::recursive_directory_iterator it(parent_, error), end; !error && it != end;
         it.increment(error)) {
      const fs::path& path = it->path();
      if (path == extraction_) {
        if (!fs::is_directory(fs::symlink_status(path))) {
          fail("extraction folder replaced", path);
        }
        it.disable_recursion_pending();
      } else if (path == sentinel_) {
        if (!fs::is_directory(fs::symlink_status(path))) {
          fail("sentinel folder replaced", path);
        }
      } else if (path == sentinel_file()) {
        if (!fs::is_regular_file(fs::symlink_status(path)) || read_bytes(path) != kSentinelText) {
          fail("sentinel file changed", path);
        }
      } else {
        fail("written beside the extraction folder", path);
      }
    }
    if (error) {
      fail("cannot walk the temporary folder", parent_);
    }
    if (!fs::exists(fs::symlink_status(sentinel_file()))) {
      fail("sentinel file removed", sentinel_file());
    }
  }

 private:
  fs::path sentinel_file() const { return sentinel_ / "keep.txt"; }

  fs::path parent_;
  fs::path extraction_;
  fs::path sentinel_;
};

// The check pass with the fixed launch name, then with the first member's; false when both
// refuse the archive.
bool check_members(const mml::ZipReaderGuard& reader, std::vector<mml::ZipMemberStat>& members) {
  std::vector<std::string> launch_names{kLaunch};
  mml::ZipMemberStat first;
  if (mml::zip_member_count(reader) >= 1 && mml::zip_member_stat(reader, 0, first)
      && first.name != kLaunch) {
    launch_names.push_back(first.name);
  }
  for (const std::string& launch : launch_names) {
    try {
      members = mml::check_zip_members(reader, launch);
      return true;
    } catch (const std::runtime_error&) {
    }
  }
  return false;
}

void extract_and_check(const mml::ZipReaderGuard& reader,
                       const std::vector<mml::ZipMemberStat>& members,
                       std::uint64_t declared_total) {
  const Sandbox sandbox;
  const fs::path& folder = sandbox.extraction();

  std::vector<fs::path> outputs;
  std::set<fs::path> allowed;
  for (const mml::ZipMemberStat& member : members) {
    fs::path output = folder;
    for (const std::string& part : mml::zip_output_parts(member.name)) {
      output /= part;
    }
    if (!lexically_under(output, folder)) {
      fail("output path outside the extraction folder", output);
    }
    for (fs::path at = output; at != folder && at.has_relative_path(); at = at.parent_path()) {
      allowed.insert(at);
    }
    outputs.push_back(std::move(output));
  }

  try {
    mml::extract_zip_members(reader, members, outputs);
  } catch (const std::runtime_error&) {
    // A refused member leaves what was written before it; the checks below hold all the same.
  }

  std::uint64_t written = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const fs::path& path = it->path();
    const fs::file_status status = fs::symlink_status(path);
    if (fs::is_symlink(status)) {
      fail("link created", path);
    }
    if (!fs::is_regular_file(status) && !fs::is_directory(status)) {
      fail("neither file nor folder created", path);
    }
    if (!lexically_under(path, folder) || allowed.count(path) == 0) {
      fail("created path that no member names", path);
    }
    if (fs::is_regular_file(status)) {
      written += fs::file_size(path);
    }
  }
  if (error) {
    fail("cannot walk the extraction folder", folder);
  }
  if (written > declared_total) {
    fail("more bytes written than the members declare", folder);
  }
  sandbox.check_nothing_beside();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const mml::ZipReaderGuard reader = mml::open_zip_from_memory(bytes);
  if (!reader) {
    return 0;
  }
  std::vector<mml::ZipMemberStat> members;
  if (!check_members(reader, members)) {
    return 0;
  }
  std::uint64_t declared_total = 0;
  for (const mml::ZipMemberStat& member : members) {
    declared_total += member.size;
  }
  if (declared_total > kFuzzMaxUnpackedBytes) {
    return 0;
  }
  extract_and_check(reader, members, declared_total);
  return 0;
}
