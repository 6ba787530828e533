/*
 * Reads the server program's command line into ServerOptions and picks the one mode it runs in.
 * parse_server_options only records what it sees; select_mode applies the priority afterwards, so
 * argument order never changes the mode. Only the value options depend on position.
 */
#include "mcp_server/server_options.h"

namespace mml {

ServerOptions parse_server_options(const std::vector<std::string>& arguments) {
  ServerOptions options;
  // Starts at 1 because index 0 is the program's path; a lone "--version" at index 0 gives Stdio.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Set only by the three value options. It points at the field that the next argument fills.
    std::string* value = nullptr;
    if (argument == "--stdio") {
      options.stdio = true;
    } else if (argument == "--version") {
      options.version = true;
    } else if (argument == "--self-test") {
      options.self_test = true;
    } else if (argument == "--bridge-invoke") {
      options.bridge_invoke = true;
    } else if (argument == "--bridge-client-exe") {
      value = &options.bridge_client_exe;
    } else if (argument == "--bridge-request") {
      value = &options.bridge_request;
    } else if (argument == "--bridge-response") {
      value = &options.bridge_response;
    }
    // A value option takes the next argument even if it looks like an option, which is then not
    // read as one. A value option given last leaves its field as it was. When an option is
    // repeated, the last value wins.
    if (value != nullptr && i + 1 < arguments.size()) {
      *value = arguments[++i];
    }
  }
  return options;
}

// Version beats SelfTest, which beats Bridge. For example, "--bridge-invoke --version" selects
// Version.
ServerMode select_mode(const ServerOptions& options) {
  if (options.version) {
    return ServerMode::Version;
  }
  if (options.self_test) {
    return ServerMode::SelfTest;
  }
  if (options.bridge_invoke) {
    // An empty value counts as absent, so "--bridge-request" followed by "" still gives
    // BridgeIncomplete.
    const bool complete = !options.bridge_client_exe.empty() && !options.bridge_request.empty()
                          && !options.bridge_response.empty();
    return complete ? ServerMode::Bridge : ServerMode::BridgeIncomplete;
  }
  return ServerMode::Stdio;
}

}  // namespace mml
