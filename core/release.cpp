/*
 * Checks the vendor's release manifest and builds result objects, all from data already in memory,
 * with no network or file access. manifest_from_response validates a fetched response,
 * read_release_entry copies the `exe` member into a ReleaseEntry, check_release_entry applies the
 * address, extension, digest and version rules, and release_file_name picks the stored name. The
 * address rule works on text alone: it refuses control bytes, requires https, cuts out the host,
 * drops a numeric port and then compares domains.
 */
#include "core/release.h"

#include <stdexcept>

#include "core/files.h"
#include "core/release_urls.h"
#include "core/text.h"

namespace mml {

namespace {

// Shared by every format failure of the manifest: bad JSON, a non-object, or a wrong
// manifest_version.
constexpr char kManifestInvalid[] = "官网下载清单格式无效。";

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size()
         && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool all_digits(const std::string& text) {
  // Empty counts as not digits, so a host like "veltane.com:" keeps its colon and then fails the
  // domain comparison.
  if (text.empty()) {
    return false;
  }
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

// The address from the first "/" after "://" on, query and fragment included; "" without one.
std::string address_path(const std::string& url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string::npos) {
    return std::string();
  }
  // Starting after "://" skips the scheme's own two slashes.
  const std::size_t slash = url.find('/', scheme_end + 3);
  return slash == std::string::npos ? std::string() : url.substr(slash);
}

}  // namespace

JsonValue manifest_from_response(const HttpResponse& response) {
  // The size cap is checked before the status, so an oversized 404 still reports the size.
  if (response.over_limit) {
    throw std::runtime_error("官网下载清单超过 1 MB 安全上限。");
  }
  if (response.status != 200) {
    throw std::runtime_error("官网下载清单请求失败（HTTP " + std::to_string(response.status)
                             + "）。");
  }
  JsonValue manifest;
  try {
    // Any JSON parse error becomes the single fixed format message.
    manifest = parse_json(response.body);
  } catch (const JsonError&) {
    throw std::runtime_error(kManifestInvalid);
  }
  // Compared untrimmed, and only as text: the number 1.0 reads as "" and does not pass.
  if (manifest.kind != JsonKind::Object || manifest.get_string("manifest_version", "") != "1.0") {
    throw std::runtime_error(kManifestInvalid);
  }
  return manifest;
}

bool is_host_on_domain(const std::string& host, const std::string& domain) {
  // The "." prefix plus the length test rejects "evilveltane.com", while "dl.veltane.com" passes
  // because it ends with ".veltane.com".
  return host == domain || (host.size() > domain.size() && ends_with(host, "." + domain));
}

bool is_download_url_on_domain(const std::string& url, const std::string& domain) {
  // Shorter than three bytes, the text cannot hold "://".
  if (url.size() < 3) {
    return false;
  }
  // The HTTPS client hands WinHTTP the address only up to its first NUL, and WinHTTP splits
  // the rest on its own rules, which other control bytes bend (Wine ends a port at a tab and
  // drops what follows): the host read here would no longer be the host asked.
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      return false;
    }
  }
  const std::size_t scheme_end = url.find("://");
  // The scheme is compared case-insensitively, so "HTTPS" passes.
  if (scheme_end == std::string::npos || ascii_lower(url.substr(0, scheme_end)) != "https") {
    return false;
  }
  const std::size_t host_start = scheme_end + 3;
  const std::size_t host_end = url.find_first_of("/?#", host_start);
  std::string host = ascii_lower(url.substr(
      host_start, host_end == std::string::npos ? std::string::npos : host_end - host_start));
  const std::size_t colon = host.rfind(':');
  // Only an all-digit port is dropped; with "veltane.com:44x" the colon stays in the host, which
  // then fails.
  if (colon != std::string::npos && all_digits(host.substr(colon + 1))) {
    host.resize(colon);
  }
  return is_host_on_domain(host, domain);
}

bool is_allowed_download_url(const std::string& url) {
  return is_download_url_on_domain(url, kVendorDomain);
}

ReleaseEntry read_release_entry(const JsonValue& manifest) {
  const JsonValue& exe = manifest.get("exe");
  const JsonValue empty = JsonValue::make_object();
  // Falling back to an empty object lets every read below fall back to its "" default.
  const JsonValue& source = exe.kind == JsonKind::Object ? exe : empty;
  ReleaseEntry entry;
  entry.download_url = trim(source.get_string("download_url", ""));
  entry.sha256 = ascii_lower(trim(source.get_string("sha256", "")));
  entry.version = trim(source.get_string("version", ""));
  entry.filename = trim(source.get_string("filename", ""));
  entry.package_type = ascii_lower(trim(source.get_string("package_type", "")));
  if (entry.package_type.empty()) {
    entry.package_type = "exe";
  }
  entry.launch_relative_path = trim(source.get_string("launch_relative_path", ""));
  const JsonValue& available = source.get("available");
  // A JSON string such as "true" reads as not available.
  entry.available = (available.kind == JsonKind::Bool && available.bool_value)
                    || (available.kind == JsonKind::Integer && available.int_value != 0);
  return entry;
}

VersionParts check_release_entry(const ReleaseEntry& entry) {
  if (!is_allowed_download_url(entry.download_url)) {
    throw std::runtime_error(kAddressInvalid);
  }
  // Any package type other than standalone_zip is held to the ".exe" extension.
  const std::string extension = entry.is_zip() ? ".zip" : ".exe";
  // The path keeps its query and fragment, so "a.exe?x=1" fails the extension test.
  if (!ends_with(ascii_lower(address_path(entry.download_url)), extension)) {
    throw std::runtime_error(kAddressInvalid);
  }
  // read_release_entry already lower-cased the digest, so an upper-case digest in the manifest
  // passes here.
  if (entry.sha256.size() != 64 || !is_lower_hex(entry.sha256.begin(), entry.sha256.end())) {
    throw std::runtime_error("官网下载清单缺少有效的 EXE SHA-256，已拒绝自动下载。");
  }
  VersionParts version = parse_version(entry.version);
  if (version < min_parser_version()) {
    throw std::runtime_error("官网最新 EXE "
                             + (entry.version.empty() ? std::string("未知版本") : entry.version)
                             + " 仍低于 Skill 要求，已拒绝调用。");
  }
  return version;
}

std::string release_file_name(const ReleaseEntry& entry) {
  std::string name = entry.filename;
  if (name.empty()) {
    const std::string path = address_path(entry.download_url);
    // Without a path, rfind gives npos, and npos + 1 wraps to 0, so the name is empty and throws
    // below. "/dl/" also yields an empty name.
    name = path.substr(path.rfind('/') + 1);
  }
  // These names would point outside the destination or at a directory.
  if (name.empty() || name == "." || name == ".."
      || name.find_first_of("/\\:") != std::string::npos) {
    throw std::runtime_error(kAddressInvalid);
  }
  return name;
}

void check_exe_header(const std::string& body) {
  if (!starts_with_mz(body)) {
    throw std::runtime_error("下载内容不是有效的 Windows EXE。");
  }
}

JsonValue manual_download_required_result() {
  JsonValue result = JsonValue::make_object();
  result.set("ok", false);
  result.set("code", "manual_download_required");
  result.set("message", "官网当前未发布可由 Skill 下载的 EXE，请在官网下载页核实。");
  result.set("download_page_url", kDownloadPageUrl);
  result.set("manifest_url", kManifestUrl);
  return result;
}

JsonValue downloaded_result(const std::string& exe_path,
                            const std::string& version,
                            const std::string& sha256,
                            std::uint64_t bytes) {
  JsonValue result = JsonValue::make_object();
  result.set("ok", true);
  result.set("code", "downloaded");
  result.set("exe_path", exe_path);
  result.set("version", version);
  result.set("sha256", sha256);
  result.set("bytes", static_cast<std::int64_t>(bytes));
  result.set("manifest_url", kManifestUrl);
  return result;
}

}  // namespace mml
