#pragma once
// The tool handlers of the server program, put into tool_handlers() in one place. The handlers
// reach the parser program through the Windows core, so this is part of the Windows build only;
// main calls register_tool_handlers once, before the server loop reads the first message.
//
// Threads: main thread, before any message is dispatched.

namespace mml {

// Adds every handler this program has to tool_handlers(), replacing any of the same name.
void register_tool_handlers();

}  // namespace mml
