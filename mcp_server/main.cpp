#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/text.h"
#include "mcp_server/bridge_mode.h"
#include "mcp_server/self_test.h"
#include "mcp_server/server_options.h"
#include "mcp_server/server_state.h"
#include "mcp_server/tool_registry.h"
#include "mcp_server/transport.h"

int main() {
  // Protocol bytes pass untranslated both ways; standard error stays in text mode.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);

  const mml::ServerOptions options = mml::parse_server_options(mml::get_utf8_arguments());
  switch (mml::select_mode(options)) {
    case mml::ServerMode::Version:
      std::fputs(mml::kProgramVersion, stdout);
      std::fputc('\n', stdout);
      std::fflush(stdout);
      return 0;
    case mml::ServerMode::SelfTest: {
      const mml::JsonValue summary = mml::self_test_summary(mml::run_self_test);
      const std::string text = mml::self_test_output(summary);
      std::fwrite(text.data(), 1, text.size(), stdout);
      std::fflush(stdout);
      return mml::self_test_exit_code(summary);
    }
    case mml::ServerMode::Bridge:
      return mml::run_bridge_mode(
          options.bridge_client_exe, options.bridge_request, options.bridge_response);
    case mml::ServerMode::BridgeIncomplete:
      return 2;
    case mml::ServerMode::Stdio:
      break;
  }

  // Detached job workers keep using the state until the process ends, so it is never destroyed,
  // and the process ends without running static destructors that workers might still rely on.
  auto* state = new mml::McpServerState();
  mml::register_tool_handlers();
  const int code = mml::run_stdio_server(*state);
  std::fflush(nullptr);
  std::_Exit(code);
}
