/*
 * Builds the error objects the tools answer with when no usable parser program is found, the
 * file-name rules that pick or refuse candidates, the own-directory order, and the model name sent
 * with integration requests. Every error object starts from error_object, so each one carries ok
 * false, a code, a message and kDownloadPageUrl. The upgrade and not-found objects also add
 * kManifestUrl. Nothing here keeps state between calls.
 */
#include "mcp_server/parser_resolution.h"

#include <cstddef>
#include <string>

#include "core/text.h"

namespace mml {

namespace {

// Byte limits for resolve_model_name. The fallback joins at most 80 + 1 + 40 = 121 bytes, which is
// below the 128 allowed for an explicit model_name.
constexpr std::size_t kModelNameBytes = 128;
constexpr std::size_t kClientNameBytes = 80;
constexpr std::size_t kClientVersionBytes = 40;

// The first `bytes` bytes of `text`, or all of it; UTF-8 characters may be split on purpose.
std::string first_bytes(const std::string& text, std::size_t bytes) {
  return text.substr(0, bytes);
}

// The shared base of every error object; callers add their extra members with set after it
// returns.
JsonValue error_object(const char* code, const std::string& message) {
  JsonValue error = JsonValue::make_object();
  error.set("ok", false);
  error.set("code", code);
  error.set("message", message);
  error.set("download_page_url", kDownloadPageUrl);
  return error;
}

}  // namespace

bool is_portable_or_setup_file_name(const std::string& file_name) {
  // Only ASCII letters change case, so "_SETUP" and "_Setup" match anywhere in the name, as in
  // "Quorlin_Setup_V2.1.10.exe". The non-ASCII marker is matched byte for byte.
  const std::string lower = ascii_lower(file_name);
  return lower.find("_免安装") != std::string::npos || lower.find("_setup") != std::string::npos;
}

JsonValue portable_build_error() {
  return error_object("portable_sfx_integration_unsupported",
                      "绿色免安装 SFX 仅支持人工双击，不支持 Skill/MCP。请安装正式安装版，或下载 "
                      "Windows x64 独立包并解压后使用。");
}

JsonValue upgrade_required_error(const std::string& found_exe) {
  JsonValue error = error_object(
      "software_upgrade_required",
      "本机 EXE 版本低于 " + version_text(min_parser_version()) + "，必须下载最新版后才能调用。");
  error.set("found_exe", found_exe);
  error.set("manifest_url", kManifestUrl);
  return error;
}

JsonValue software_not_found_error() {
  JsonValue error =
      error_object("software_not_found", "本机未找到 Quorlin EXE。下载前需要用户在本机确认。");
  error.set("manifest_url", kManifestUrl);
  return error;
}

bool is_own_directory_candidate_name(const std::string& file_name) {
  // Prefix and suffix compare in exact case. Anything may stand between them, even nothing, so
  // "Quorlin_V.exe" and "Quorlin_Vnightly.exe" are candidates.
  return file_name.starts_with("Quorlin_V") && file_name.ends_with(".exe")
         && !is_portable_or_setup_file_name(file_name);
}

bool own_directory_candidate_before(const OwnDirectoryCandidate& a,
                                    const OwnDirectoryCandidate& b) {
  // VersionParts' own operator< decides, with the higher version first. The tests rely on
  // {1,5,0,0} beating {1,5,0} and on any version beating an empty one.
  if (a.version != b.version) {
    return b.version < a.version;
  }
  // A larger tick count goes first. The tests show that kUnknownWriteTime loses even to -5.
  if (a.last_write != b.last_write) {
    return a.last_write > b.last_write;
  }
  // std::string compares through char_traits<char>, which orders bytes as unsigned char.
  return a.path_utf8 < b.path_utf8;
}

std::string resolve_model_name(const McpServerState& state, const JsonValue& arguments) {
  // A non-string model_name still counts if member_text renders it as text; the tests show 4.5, 7
  // and true doing so. An array renders blank and falls back.
  const std::string model = trim(member_text(arguments, "model_name"));
  if (!model.empty()) {
    return first_bytes(model, kModelNameBytes);
  }
  // Without initialize, client_info keeps its default, both members read blank, and the result is
  // "mcp-client/unknown".
  std::string client = trim(member_text(state.client_info, "name"));
  if (client.empty()) {
    client = "mcp-client";
  }
  std::string version = trim(member_text(state.client_info, "version"));
  if (version.empty()) {
    version = "unknown";
  }
  return first_bytes(client, kClientNameBytes) + "/" + first_bytes(version, kClientVersionBytes);
}

}  // namespace mml
