#pragma once
// The tool table: the seven MCP tools described by data. TOOLS is one constant JSON text, an
// array of tool objects in the order tools/list shows them; it is parsed once, on first use,
// and the parsed value is only read afterwards.
//
// Threads: tool_table builds the value in a function-local static (safe if two threads ask at
// once) and hands out a read-only reference. Errors: a TOOLS text that does not parse leaves
// an empty table after one standard-error line; nothing here throws except on memory
// exhaustion.

#include <string>
#include <string_view>

#include "core/json.h"

namespace mml {

// The tool definitions as JSON text (UTF-8).
extern const std::string_view TOOLS;

// The parsed table, an Array; parsed from TOOLS at the first call, the same value afterwards.
const JsonValue& tool_table();

// The compact JSON text of tool_table(), made once: tools/list splices it into its reply
// instead of copying the value tree for every listing.
const std::string& tool_table_text();

// Parses `text` (TOOLS unless a test passes another); a text that does not parse gives an
// empty Array after the standard-error line "TOOLS definition failed to parse".
JsonValue parse_tool_table(std::string_view text = TOOLS);

// True when a tool of the table has exactly this name (bytewise, case-sensitive).
bool is_known_tool(const std::string& name);

}  // namespace mml
