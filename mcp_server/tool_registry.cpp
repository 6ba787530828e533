#include "mcp_server/tool_registry.h"

#include "mcp_server/release_tools.h"
#include "mcp_server/status_tool.h"
#include "mcp_server/tool_calls.h"

namespace mml {

void register_tool_handlers() {
  auto& handlers = tool_handlers();
  handlers["mml_status"] = tool_mml_status;
  handlers["mml_get_release"] = tool_mml_get_release;
  handlers["mml_download_latest"] = tool_mml_download_latest;
}

}  // namespace mml
