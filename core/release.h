#pragma once
// The vendor's release manifest and the verified download of the parser program it names.
//
// fetch_release_manifest reads and checks the manifest; download_latest_parser downloads the
// program, checks address, SHA-256, file header and version, stores it in a destination
// directory (a ZIP package goes through install_zip_package) and returns the "downloaded" or
// the "manual_download_required" object. Nothing here asks the user: the callers do that first.
//
// A downloaded body is written to a temporary name inside the destination, checked there, and
// only then moved onto the target name, so that a failure never costs the user an older
// program of the same name; every failure removes the temporary file.
//
// The pure steps (manifest checks, the address rule, reading the release entry, the result
// objects) build everywhere; fetch_release_manifest and download_latest_parser use the HTTPS
// client and the file system and build for Windows only. No state, no locks: calls block their
// thread for the whole transfer. Failures are exceptions with the messages below; those of the
// HTTPS client, parse_version, hashing, file writing and the ZIP install pass unchanged.

#include <cstdint>
#include <string>

#include "core/http_client.h"
#include "core/json.h"
#include "core/versions.h"

namespace mml {

// Caps and time limits of the two requests.
inline constexpr std::uint64_t kManifestMaxBytes = 1048577;    // 1 MiB + 1
inline constexpr std::uint64_t kDownloadMaxBytes = 536870912;  // 512 MiB
inline constexpr std::int32_t kManifestTimeoutSeconds = 30;
inline constexpr std::int32_t kDownloadTimeoutSeconds = 60;
// The refusal of a download address or package type that the rules do not allow.
inline constexpr char kAddressInvalid[] = "官网下载清单中的软件地址或封装类型无效。";

// The release entry (`exe`) of a manifest, read by the manifest rules: every member as
// get_string text with an empty default, then trimmed; sha256 and package_type lower-cased.
struct ReleaseEntry {
  std::string download_url;
  std::string sha256;
  std::string version;
  std::string filename;
  std::string package_type;  // "exe" when empty
  std::string launch_relative_path;
  bool available = false;  // a JSON true or a non-zero integer
  bool is_zip() const { return package_type == "standalone_zip"; }
};

// The manifest object from a response to its request: over-size first ("官网下载清单超过 1 MB
// 安全上限。"), then the status ("官网下载清单请求失败（HTTP <status>）。"), then JSON, Object and
// `manifest_version` exactly "1.0" ("官网下载清单格式无效。").
JsonValue manifest_from_response(const HttpResponse& response);

// The vendor's release manifest (Windows only): http_get of kManifestUrl (30 s, 1 MiB + 1), checked
// as above.
JsonValue fetch_release_manifest();

// True for an https address whose host (port dropped) is kVendorDomain or a subdomain of it.
// An address holding a control byte (below 0x20, or 0x7F) is refused whatever its host.
bool is_allowed_download_url(const std::string& url);
// The same rule against `domain`.
bool is_download_url_on_domain(const std::string& url, const std::string& domain);
// True when the lower-case `host` is `domain` or a subdomain of it at any depth.
bool is_host_on_domain(const std::string& host, const std::string& domain);

// The `exe` member of a manifest (an empty object when missing or not an object).
ReleaseEntry read_release_entry(const JsonValue& manifest);

// Checks the address, its extension, the digest and the minimum version of an available
// entry, in that order, and returns the version parsed from its text.
VersionParts check_release_entry(const ReleaseEntry& entry);

// The name the download is stored under: `filename`, else the last "/" segment of the address
// path. Names with "/", "\" or ":", and "." or "..", throw the address message.
std::string release_file_name(const ReleaseEntry& entry);

// Status 200 and a non-empty body ("官网下载请求失败（HTTP <status>）。"), then the digest
// ("下载文件的 SHA-256 与官网清单不一致（实际 <digest>）。"), which a body cut at the cap fails
// whatever its digest. Returns the computed digest.
// Windows only (bcrypt).
std::string check_download_response(const HttpResponse& response, const std::string& sha256);

// Throws "下载内容不是有效的 Windows EXE。" unless `body` starts with "MZ".
void check_exe_header(const std::string& body);

// {"ok":false,"code":"manual_download_required","message":...,"download_page_url",
//  "manifest_url"}
JsonValue manual_download_required_result();
// {"ok":true,"code":"downloaded","exe_path","version","sha256","bytes","manifest_url"}
JsonValue downloaded_result(const std::string& exe_path,
                            const std::string& version,
                            const std::string& sha256,
                            std::uint64_t bytes);

// Downloads (Windows only), verifies and stores the release named by the manifest into
// `destination` (UTF-8; may start with "~"; empty means the home directory's "Downloads").
// The address must pass the address rule both as text and as the HTTPS client splits it.
JsonValue download_latest_parser(const std::string& destination);

}  // namespace mml
