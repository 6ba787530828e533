#include "mcp_server/bridge_mode.h"

#include <stdexcept>
#include <string_view>

#include "mcp_server/error_log.h"
#include "mcp_server/transport.h"

namespace mml {

std::string bridge_rejection_message(const std::exception& error) {
  // describe_exception gives "<prefix><type>: <what()>"; the line wants "<type>: <what()>".
  constexpr std::string_view kLogPrefix = "Unhandled exception ";
  std::string described = describe_exception(error);
  if (std::string_view(described).substr(0, kLogPrefix.size()) == kLogPrefix) {
    described.erase(0, kLogPrefix.size());
  }
  return "bridge invocation rejected: " + described;
}

int run_bridge_mode(const std::string&, const std::string&, const std::string&) {
  const std::runtime_error unavailable("此版本尚未提供桥接模式，无法调用 Quorlin。");
  log_stderr_line(bridge_rejection_message(unavailable));
  return 2;
}

}  // namespace mml
