// The Windows-only half of core/release.h: the two requests, the digest and the file work.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "core/crypto.h"
#include "core/files.h"
#include "core/http_client.h"
#include "core/release.h"
#include "core/release_urls.h"
#include "core/text.h"
#include "core/versions.h"
#include "core/zip_install.h"

namespace mml {

namespace {

// Removes a temporary file on every exit unless the file has been moved to its place.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::wstring path) : path_(std::move(path)) {}
  ~TemporaryFile() {
    if (!path_.empty()) {
      std::error_code ignored;
      std::filesystem::remove(path_, ignored);
    }
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const std::wstring& path() const { return path_; }
  void release() { path_.clear(); }

 private:
  std::wstring path_;
};

std::wstring temporary_name_in(const std::filesystem::path& directory) {
  return (directory / utf8_to_wide(".quorlin-download-" + random_id() + ".part")).wstring();
}

// The version that exe_version will read at `final_path` once `file` has been moved there:
// the path's own version text when it carries one, else the file's version resource.
VersionParts version_once_moved(const std::wstring& final_path, const std::wstring& file) {
  std::string found;
  if (find_version_in_path(wide_to_utf8(final_path), found)) {
    return parse_version(found);
  }
  VersionParts parts;
  if (pe_file_version(file, parts)) {
    return parts;
  }
  return VersionParts();
}

constexpr char kVersionMismatch[] = "下载的 EXE 版本与云端最新版本不一致，已拒绝调用。";

// The address rule reads the host from the address text, while the request goes wherever
// WinHTTP's own split of the address says; the two differ on some addresses without any
// control byte (Wine, for one, reads "https://127.0.0.1:443\.vendor/a.exe" as 127.0.0.1 on
// port 443, and "https://vendor#@127.0.0.1/a.exe" as user information before 127.0.0.1). So
// the split host has to pass the same rule. An address WinHTTP cannot split fails here with
// the client's own error, as its request would.
void check_requested_host(const std::string& url) {
  const UrlParts parts = crack_url(url);
  if (parts.scheme != L"https" || !is_host_on_domain(wide_to_utf8(parts.host), kVendorDomain)) {
    throw std::runtime_error(kAddressInvalid);
  }
}

}  // namespace

JsonValue fetch_release_manifest() {
  return manifest_from_response(http_get(kManifestUrl, kManifestTimeoutSeconds, kManifestMaxBytes));
}

std::string check_download_response(const HttpResponse& response, const std::string& sha256) {
  if (response.status != 200 || response.body.empty()) {
    throw std::runtime_error("官网下载请求失败（HTTP " + std::to_string(response.status) + "）。");
  }
  // A body over the cap arrives cut to cap + 1 bytes, which is all of a body exactly one byte
  // over: the cut alone would let that one pass the digest test.
  const std::string actual = sha256_hex(response.body);
  if (actual != sha256 || response.over_limit) {
    throw std::runtime_error("下载文件的 SHA-256 与官网清单不一致（实际 " + actual + "）。");
  }
  return actual;
}

JsonValue download_latest_parser(const std::string& destination) {
  const JsonValue manifest = fetch_release_manifest();
  const ReleaseEntry entry = read_release_entry(manifest);
  if (!entry.available || entry.download_url.empty()) {
    return manual_download_required_result();
  }
  const VersionParts expected = check_release_entry(entry);
  check_requested_host(entry.download_url);

  const std::filesystem::path directory =
      destination.empty() ? std::filesystem::path(expand_home("~")) / L"Downloads"
                          : std::filesystem::path(expand_home(destination));
  std::error_code created;
  std::filesystem::create_directories(directory, created);
  if (created) {
    throw std::runtime_error("下载目录无法创建。");
  }
  const std::wstring target = (directory / utf8_to_wide(release_file_name(entry))).wstring();

  const HttpResponse response =
      http_get(entry.download_url, kDownloadTimeoutSeconds, kDownloadMaxBytes);
  const std::string digest = check_download_response(response, entry.sha256);

  // The body goes to a temporary name and reaches the target name only after every check has
  // passed, so that a failure leaves an older program of that name as it was.
  TemporaryFile temporary(temporary_name_in(directory));
  std::wstring program_path;
  if (entry.is_zip()) {
    write_file(temporary.path(), response.body);
    program_path = install_zip_package(
        temporary.path(), directory.wstring(), entry.launch_relative_path, entry.version);
  } else {
    check_exe_header(response.body);
    write_file(temporary.path(), response.body);
    program_path = absolute_path(target);
    if (version_once_moved(program_path, temporary.path()) != expected) {
      throw std::runtime_error(kVersionMismatch);
    }
    if (!move_file_replacing(temporary.path(), target)) {
      throw std::runtime_error("原子替换文件失败：" + wide_to_utf8(target));
    }
    temporary.release();
  }
  // The installed folder of a ZIP package stays even when this check fails.
  if (entry.is_zip() && exe_version(program_path) != expected) {
    throw std::runtime_error(kVersionMismatch);
  }
  return downloaded_result(wide_to_utf8(program_path), entry.version, digest, response.body.size());
}

}  // namespace mml
