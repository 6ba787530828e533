#include <stdexcept>

#include "mcp_server/workflow_services.h"

namespace mml {

// The native build has no OS services of its own; its tests put FakeWorkflow into every state
// that reaches a job or a preflight, so these are never called.
const WorkflowServices& system_workflow_services() {
  static const WorkflowServices services = [] {
    WorkflowServices unavailable;
    const auto fail = [] { return std::logic_error("no system workflow services natively"); };
    unavailable.new_id = [fail]() -> std::string { throw fail(); };
    return unavailable;
  }();
  return services;
}

}  // namespace mml
