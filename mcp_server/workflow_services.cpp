/*
 * Supplies the default clock and thread starter of the workflow services record, and picks a
 * state's own record or else the system's.
 */
#include "mcp_server/workflow_services.h"

#include <chrono>
#include <thread>
#include <utility>

#include "mcp_server/server_state.h"

namespace mml {

double system_clock_seconds() {
  using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;
  const auto ticks =
      std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch());
  return static_cast<double>(ticks.count()) / 10000000.0;
}

void start_detached_thread(std::function<void()> body) {
  std::thread(std::move(body)).detach();
}

const WorkflowServices& services_of(const McpServerState& state) {
  // A null services pointer selects the system record.
  return state.services != nullptr ? *state.services : system_workflow_services();
}

}  // namespace mml
