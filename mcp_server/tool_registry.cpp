#include "mcp_server/tool_registry.h"

#include "mcp_server/status_tool.h"
#include "mcp_server/tool_calls.h"

namespace mml {

void register_tool_handlers() {
  auto& handlers = tool_handlers();
  handlers["mml_status"] = tool_mml_status;
}

}  // namespace mml
