#pragma once
// The bridge mode of Quorlin_MCP_Server (--bridge-invoke): the one road by which either program
// starts the parser program. It checks the parser program (a real regular file starting with
// "MZ" whose version agrees with this release in its first three parts) and the request file
// (a real regular file of at most 2 MiB holding a JSON object), runs the parser program once
// with its integration options under a fixed limit of 300 seconds, and returns the parser
// program's exit code once a response file stands at the response path. It writes nothing on
// standard output and no error-log entry; it creates only the response file's parent folders.
//
// Threads: the main thread of its own process (run_process adds its pipe reader).
// Errors: never throws a std::exception; every failure becomes one standard-error line
// ("[quorlin-veltane] bridge invocation rejected: <type>: <message>") and exit code 2.

#include <exception>
#include <string>

namespace mml {

// The time the parser program may run, whatever limit the bridge's own caller has.
inline constexpr int kBridgeParserLimitSeconds = 300;

// Runs one bridge invocation with the three option values (UTF-8); returns the exit code.
// `limit_seconds` is kBridgeParserLimitSeconds in the program; tests pass a shorter one.
int run_bridge_mode(const std::string& client_exe,
                    const std::string& request_path,
                    const std::string& response_path,
                    int limit_seconds = kBridgeParserLimitSeconds);

// "bridge invocation rejected: <dynamic type>: <what()>", the line's text after the skill ID.
std::string bridge_rejection_message(const std::exception& error);

}  // namespace mml
