#pragma once
// Finding the Quorlin_MCP_Server that quorlin_skill uses as its bridge to the parser program.
// Only a regular file named like the server of this release ("Quorlin_MCP_Server_V2.1.10.exe",
// ASCII case ignored, judged on the final target's name after every link), starting with "MZ"
// and carrying this release's version in the first three parts is accepted. Places, in order:
// QUORLIN_BRIDGE_EXE, the "assets" folder beside the program's folder, the "assets" folder in
// it, then the developer folder.
//
// Threads: no state and no lock. Errors: a refused candidate is skipped silently; only the
// std::runtime_error of own_exe_path leaves find_bridge_program. Windows only.

#include <string>

namespace mml {

// The server's shipped file name for this release.
inline constexpr char kBridgeExeName[] = "Quorlin_MCP_Server_V2.1.10.exe";

// The canonical path of the first accepted candidate; empty when none is accepted.
std::wstring find_bridge_program();

// The canonical path of `candidate` when it is an acceptable bridge program, else empty. Never
// throws for a missing, unreadable or wrong file.
std::wstring accept_bridge_candidate(const std::wstring& candidate);

}  // namespace mml
