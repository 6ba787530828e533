/*
 * Handles the mml_preflight tool. Input paths are checked first, so a refused path throws before
 * any program is resolved. A resolution error returns as a non-error tool result; otherwise the
 * preflight runs with the program path in UTF-8.
 */
#include "core/text.h"
#include "mcp_server/parser_resolution.h"
#include "mcp_server/path_checks.h"
#include "mcp_server/preflight.h"
#include "mcp_server/tool_calls.h"

namespace mml {

JsonValue tool_mml_preflight(McpServerState& state, const JsonValue& arguments) {
  const std::vector<std::string> input_files = check_input_paths(arguments);
  const ParserExeResolution resolution = resolve_parser_exe(arguments);
  if (resolution.error.kind != JsonKind::Null) {
    return wrap_tool_result(resolution.error, false);
  }
  return run_preflight(state, arguments, wide_to_utf8(resolution.exe_path), input_files);
}

}  // namespace mml
