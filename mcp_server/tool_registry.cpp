/*
 * Fills the tool handler registry with the seven tool handlers, whose names match the seven
 * entries of the tool table.
 */
#include "mcp_server/tool_registry.h"

#include "mcp_server/job_starts.h"
#include "mcp_server/jobs.h"
#include "mcp_server/preflight.h"
#include "mcp_server/release_tools.h"
#include "mcp_server/status_tool.h"
#include "mcp_server/tool_calls.h"

namespace mml {

// Assignment by key, so calling this again, or after a test override, replaces entries rather than
// adding more.
void register_tool_handlers() {
  auto& handlers = tool_handlers();
  handlers["mml_status"] = tool_mml_status;
  handlers["mml_get_release"] = tool_mml_get_release;
  handlers["mml_download_latest"] = tool_mml_download_latest;
  handlers["mml_preflight"] = tool_mml_preflight;
  handlers["mml_scan_start"] = tool_mml_scan_start;
  handlers["mml_parse_start"] = tool_mml_parse_start;
  handlers["mml_job_status"] = tool_mml_job_status;
}

}  // namespace mml
