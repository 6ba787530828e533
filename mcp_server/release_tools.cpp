/*
 * Implements the release tools and the consent seam. A function-local static holds the dialog
 * function; ScopedConsentDialogForTest swaps it and puts back what it found. The download handler
 * settles the destination, asks that dialog, and downloads only on Yes.
 */
#include "mcp_server/release_tools.h"

#include <filesystem>

#include "core/consent_dialog.h"
#include "core/release.h"
#include "core/text.h"
#include "mcp_server/path_checks.h"
#include "mcp_server/tool_calls.h"

namespace mml {

namespace {

// Initialised once, on first use, to the real dialog. Nested test scopes unwind correctly because
// each one restores the pointer it replaced.
ConsentDialog& consent_dialog() {
  static ConsentDialog dialog = ask_download_consent;
  return dialog;
}

}  // namespace

ScopedConsentDialogForTest::ScopedConsentDialogForTest(ConsentDialog dialog)
    : previous_(consent_dialog()) {
  consent_dialog() = dialog;
}

ScopedConsentDialogForTest::~ScopedConsentDialogForTest() {
  consent_dialog() = previous_;
}

std::string consent_text(const std::string& directory) {
  return "Quorlin需要从Veltane官网下载安装或升级最新 EXE。\n"
         "\n"
         "目标目录：" +
         directory +
         "\n"
         "将校验官网 HTTPS、SHA-256、Windows PE 文件头和最低版本。\n"
         "\n"
         "是否允许本次下载？";
}

JsonValue declined_download_result() {
  JsonValue result = JsonValue::make_object();
  result.set("ok", false);
  result.set("code", "user_declined_download");
  result.set("message", "用户未在本机确认下载。");
  return result;
}

JsonValue tool_mml_get_release(McpServerState& /*state*/, const JsonValue& /*arguments*/) {
  JsonValue manifest = fetch_release_manifest();
  manifest.set("ok", true);
  manifest.set("code", "release_manifest");
  return wrap_tool_result(manifest, false);
}

JsonValue tool_mml_download_latest(McpServerState& /*state*/, const JsonValue& arguments) {
  const std::string requested = trim(member_text(arguments, "destination"));
  // An empty or all-whitespace destination falls back to Downloads under the expanded home
  // directory. Any other value must pass `check_local_path`, which may be a directory that does
  // not exist yet, and a refusal throws before the dialog.
  const std::wstring directory =
      requested.empty() ? (std::filesystem::path(expand_home("~")) / L"Downloads").wstring()
                        : check_local_path(requested,
                                           /*must_exist=*/false,
                                           /*dir_ok=*/true,
                                           /*txt_only=*/false);
  const std::string directory_text = wide_to_utf8(directory);
  // Asked before any network request; a No returns at once with nothing fetched.
  if (!consent_dialog()(kConsentCaption, consent_text(directory_text))) {
    return wrap_tool_result(declined_download_result(), false);
  }
  const JsonValue result = download_latest_parser(directory_text);
  // isError follows the download result's own `ok`, so a result such as `manual_download_required`
  // is reported as an error.
  return wrap_tool_result(result, !result.get("ok").is_truthy());
}

}  // namespace mml
