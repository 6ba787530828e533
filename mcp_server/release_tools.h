#pragma once
// The mml_get_release and mml_download_latest tools: the vendor's release manifest as it is,
// and the download of the newest parser program after the user said Yes in the server's own
// dialog. A model's argument can never stand in for that Yes: the dialog is shown on every
// call that gets past the destination check, before any network request.
//
// Threads: the server's main thread, which the dialog, the download and any ZIP install hold.
// Errors: nothing is caught. A refused destination is std::invalid_argument (-32602, no
// dialog); failures of the manifest, the download, its checks and the install leave the
// handlers and become the dispatcher's logged "mcp_tool_failed" result.

#include <string>

#include "core/json.h"
#include "mcp_server/server_state.h"

namespace mml {

// The dialog's caption and its text for a destination directory (UTF-8): six lines joined by
// line feeds.
inline constexpr char kConsentCaption[] = "Veltane Quorlin - 下载授权";
std::string consent_text(const std::string& directory);

// {"ok":false,"code":"user_declined_download","message":"用户未在本机确认下载。"}
JsonValue declined_download_result();

// The handler of mml_get_release: the manifest with `ok` true and `code` "release_manifest".
JsonValue tool_mml_get_release(McpServerState& state, const JsonValue& arguments);

// The handler of mml_download_latest: reads `destination` from `arguments`.
JsonValue tool_mml_download_latest(McpServerState& state, const JsonValue& arguments);

// The question the download tool asks: ask_download_consent (core/consent_dialog.h).
using ConsentDialog = bool (*)(const std::string& caption, const std::string& text);

// For tests only: answers the download tool's question with `dialog` instead of the real
// dialog while the object lives. The programs never make one.
class ScopedConsentDialogForTest {
 public:
  explicit ScopedConsentDialogForTest(ConsentDialog dialog);
  ~ScopedConsentDialogForTest();
  ScopedConsentDialogForTest(const ScopedConsentDialogForTest&) = delete;
  ScopedConsentDialogForTest& operator=(const ScopedConsentDialogForTest&) = delete;

 private:
  ConsentDialog previous_;
};

}  // namespace mml
