#pragma once
// The bridge mode of Quorlin_MCP_Server (--bridge-invoke): the one road by which either program
// starts the parser program. This build does not offer it yet: run_bridge_mode rejects every
// call with one standard-error line and exit code 2, writing nothing on standard output.
//
// Threads: the main thread of its own process. Errors: never throws; every failure is the
// rejection line and exit code 2.

#include <exception>
#include <string>

namespace mml {

// Runs one bridge invocation with the three option values (UTF-8); returns the exit code.
int run_bridge_mode(const std::string& client_exe,
                    const std::string& request_path,
                    const std::string& response_path);

// "bridge invocation rejected: <dynamic type>: <what()>", the line's text after the skill ID.
std::string bridge_rejection_message(const std::exception& error);

}  // namespace mml
