#pragma once
// The command line of Quorlin_MCP_Server and the choice of its mode. Options are compared whole
// and case-sensitively; a value option takes the next argument, whatever it looks like; every
// other argument is ignored without a message. No state, no exceptions.

#include <string>
#include <vector>

namespace mml {

struct ServerOptions {
  bool stdio = false;
  bool version = false;
  bool self_test = false;
  bool bridge_invoke = false;
  std::string bridge_client_exe;
  std::string bridge_request;
  std::string bridge_response;
};

enum class ServerMode {
  Version,
  SelfTest,
  Bridge,
  // --bridge-invoke without non-empty values for all three bridge options: exit 2, no output.
  BridgeIncomplete,
  Stdio,
};

// Scans `arguments` from index 1 (index 0 is the program's own path and never examined).
ServerOptions parse_server_options(const std::vector<std::string>& arguments);

// The first that applies of --version, --self-test, --bridge-invoke, else the stdio server.
ServerMode select_mode(const ServerOptions& options);

}  // namespace mml
