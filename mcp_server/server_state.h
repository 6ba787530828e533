#pragma once
// The state of the stdio server: reply framing, client information, negotiated protocol
// version, the job table and the stored preflights. `main` builds one McpServerState for the
// server mode; the message loop, every request handler and every job worker share it by
// reference, and it is never copied.
//
// Threads: `job_mutex` guards `jobs` (and the pruning of `preflights`), the only members that
// job workers touch. `output_mutex` is held by write_message for one whole reply. `framing`,
// `client_info`, `protocol_version`, `preflights` and `stream` belong to the main thread.
// Detached job workers refer to the state, so the server mode keeps it alive until the
// process has ended.

#include <map>
#include <mutex>
#include <string>

#include "core/json.h"

namespace mml {

// The program's version and its skill ID, as the protocol and the command line show them.
inline constexpr char kProgramVersion[] = "2.1.10";
inline constexpr char kSkillId[] = "quorlin-veltane";
inline constexpr char kDefaultProtocolVersion[] = "2025-11-25";

class MessageStream;
struct WorkflowServices;

// One background scan or parse job, owned by the job table; workers work on copies.
struct McpJob {
  std::string id;
  JsonValue request;
  std::string exe_path;           // UTF-8
  std::string kind;               // "scan" or "parse"
  std::string progress_path;      // UTF-8; empty unless kind is "parse"
  std::string status = "queued";  // "queued", "running", "completed" or "failed"
  double created_at = 0;          // Unix seconds; 0 means not yet
  double started_at = 0;
  double finished_at = 0;
  JsonValue result;
  std::string error;
};

// One stored preflight, kept until pruned.
struct PreflightRecord {
  std::string id;
  JsonValue request;
  std::string exe_path;  // UTF-8
  JsonValue reply;
  double created_at = 0;  // Unix seconds
};

struct McpServerState {
  std::string framing = "line";  // of the message read last: "line" or "content-length"
  std::mutex output_mutex;
  JsonValue client_info;  // null until an initialize request arrives
  std::string protocol_version = kDefaultProtocolVersion;
  std::mutex job_mutex;
  std::map<std::string, McpJob> jobs;
  std::map<std::string, PreflightRecord> preflights;
  // Where messages are read and replies written; null means the process's standard input and
  // output. Tests put an in-memory stream here.
  MessageStream* stream = nullptr;
  // The OS services of the preflight, the jobs and their status; null means the system's.
  // Tests put fakes here (a clock, identifiers, the bridge call, worker threads).
  const WorkflowServices* services = nullptr;

  McpServerState() = default;
  McpServerState(const McpServerState&) = delete;
  McpServerState& operator=(const McpServerState&) = delete;
};

}  // namespace mml
