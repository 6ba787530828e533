/*
 * Installs an executable package from a downloaded ZIP into a destination directory. The launch
 * path from the manifest is checked first. If the launch file is already installed with the
 * expected version, its path is returned at once. Otherwise any existing top folder stops the
 * install. The ZIP is then memory-mapped, its members are checked and extracted into a randomly
 * named folder beside the target, and the extracted launch file must start with MZ and carry the
 * expected version. Only then is its top folder moved into place.
 */
#include "core/zip_install.h"

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "core/crypto.h"
#include "core/files.h"
#include "core/mapped_file.h"
#include "core/text.h"
#include "core/versions.h"
#include "core/zip_package.h"

namespace mml {

namespace {

namespace fs = std::filesystem;

constexpr wchar_t kExtractFolderPrefix[] = L".quorlin-extract-";

[[noreturn]] void fail(const std::string& message) {
  throw std::runtime_error(message);
}

fs::path join_parts(fs::path base, const std::vector<std::string>& parts) {
  for (const std::string& part : parts) {
    base /= utf8_to_wide(part);
  }
  return base;
}

std::string join_with_slashes(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& part : parts) {
    if (!joined.empty()) {
      joined += '/';
    }
    joined += part;
  }
  return joined;
}

bool is_regular_file_followed(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(fs::status(path, error));
}

}  // namespace

std::wstring install_zip_package(const std::wstring& zip_path,
                                 const std::wstring& destination_dir,
                                 const std::string& launch_relative_path,
                                 const std::string& version_text) {
  // At least two parts are needed, a top folder and something inside it, because the top folder is
  // what gets moved. Parts equal to ".." or holding a colon are refused.
  const std::vector<std::string> launch_parts = split_relative_path(launch_relative_path);
  bool launch_usable = launch_parts.size() >= 2;
  for (const std::string& part : launch_parts) {
    if (part == ".." || part.find(':') != std::string::npos) {
      launch_usable = false;
    }
  }
  if (!launch_usable) {
    fail("官网下载清单中的启动路径无效。");
  }

  const fs::path destination(destination_dir);
  const fs::path top_folder = destination / utf8_to_wide(launch_parts.front());
  const fs::path installed_launch = join_parts(destination, launch_parts);

  if (is_regular_file_followed(installed_launch)
      && exe_version(installed_launch.wstring()) == parse_version(version_text)) {
    return absolute_path(installed_launch.wstring());
  }
  {
    std::error_code error;
    if (fs::exists(fs::status(top_folder, error))) {
      fail("目标目录已存在但版本无效，请先人工检查：" + wide_to_utf8(top_folder.wstring()));
    }
  }

  std::unique_ptr<MappedFile> package;
  // Any runtime_error from mapping is replaced by a single fixed message.
  try {
    package = std::make_unique<MappedFile>(zip_path);
  } catch (const std::runtime_error&) {
    fail("下载 ZIP 无法读取。");
  }
  const ZipReaderGuard reader = open_zip_from_memory(package->bytes());
  if (!reader) {
    fail("下载 ZIP 无法解析。");
  }
  const std::vector<ZipMemberStat> members =
      check_zip_members(reader, join_with_slashes(launch_parts));

  // From here on the temporary folder goes on every exit; after a successful move it holds only
  // what lay outside the top folder.
  const fs::path temporary = destination / (kExtractFolderPrefix + utf8_to_wide(random_id()));
  {
    // An error here shows up as the first member that cannot be written.
    std::error_code ignored;
    fs::create_directories(temporary, ignored);
  }
  const WorkDirectoryGuard temporary_guard(temporary.wstring());

  std::vector<fs::path> outputs;
  outputs.reserve(members.size());
  for (const ZipMemberStat& member : members) {
    // outputs is filled in member order, parallel to members, which is the pairing
    // extract_zip_members receives.
    outputs.push_back(join_parts(temporary, zip_output_parts(member.name)));
  }
  extract_zip_members(reader, members, outputs);

  // The temporary folder's name never forms a version pattern, so exe_version reads the
  // destination's path, the package's own parts or the version resource, as for the final path.
  const fs::path extracted_launch = join_parts(temporary, launch_parts);
  // is_regular_file_followed follows links and reports false on any status error, so a missing
  // launch file fails here.
  if (!is_regular_file_followed(extracted_launch)
      || !file_starts_with_mz(extracted_launch.wstring())) {
    fail("下载 ZIP 中的启动文件不是有效 Windows EXE。");
  }
  if (exe_version(extracted_launch.wstring()) != parse_version(version_text)) {
    fail("下载 ZIP 中的 EXE 版本与官网清单不一致。");
  }

  // Only the top folder is moved. Members outside it stay in the temporary folder and are removed
  // along with it.
  if (!move_directory_into_place((temporary / utf8_to_wide(launch_parts.front())).wstring(),
                                 top_folder.wstring())) {
    fail("下载 ZIP 解压目录移动失败。");
  }
  return absolute_path(installed_launch.wstring());
}

}  // namespace mml
