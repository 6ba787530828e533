#pragma once
// Background scan and parse jobs: the job table in the server state, the start of a job, the
// worker that makes its one bridge call, the pruning of old jobs and stored preflights, and the
// job's status object that polls, starts and busy refusals return.
//
// At most one job is queued or running at a time; start_job enforces it under
// McpServerState::job_mutex. Each job runs on its own detached worker thread, which works on a
// copy of the record and writes status, times and result back in short locked steps; neither
// the bridge call, the error-log write nor any file access of a worker happens under the mutex.
// Finished jobs and stored preflights leave the tables after 24 hours, then beyond 100 each;
// queued and running jobs are never pruned.
//
// Threads: start_job, find_job and prune_jobs_and_preflights run on the main thread (any thread
// in tests) and take job_mutex themselves; job_status_object takes no lock. The OS services come
// from services_of(state).
// Errors: start_job throws mml::McpJobBusyError for a second active job and passes every other
// failure through (identifier, progress file, thread start) after undoing its own traces;
// a worker never throws: a failed bridge call becomes a failed job with an error-log entry.

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/json.h"
#include "mcp_server/server_state.h"
#include "mcp_server/workflow_services.h"

namespace mml {

// A job's bridge call may take 24 hours (the bridge stops the parser program after 300 s).
inline constexpr std::int32_t kJobTimeoutSeconds = 86400;
// Finished jobs and stored preflights older than this are pruned.
inline constexpr double kPruneAgeSeconds = 86400.0;
// Beyond this many, the oldest finished jobs and the oldest preflights are pruned.
inline constexpr std::size_t kPruneKeepCount = 100;

inline constexpr char kJobKindScan[] = "scan";
inline constexpr char kJobKindParse[] = "parse";
inline constexpr char kFirstProgressText[] = "解析任务已创建，正在准备本地解析...";
inline constexpr char kJobNotFinishedMessage[] = "MML 任务未完成。";

// A second start while a job is queued or running; carries the active job's status object.
class McpJobBusyError : public std::runtime_error {
 public:
  explicit McpJobBusyError(JsonValue status)
      : std::runtime_error("An MML parse job is already active"), job_status(std::move(status)) {}

  JsonValue job_status;
};

// The first content of a parse job's progress file, as compact JSON.
std::string first_progress_content();

// Records a new job of `kind` ("scan" or "parse") for the parser program at `exe_path` (UTF-8)
// with `request`, writes a parse job's first progress file (and sets the request's
// `progress_path`), starts its worker and returns the new job's status object. If the worker
// cannot be started, the record and its progress file are removed before the failure passes on;
// a refused start removes the progress file it wrote.
JsonValue start_job(McpServerState& state,
                    const std::string& exe_path,
                    JsonValue request,
                    const std::string& kind);

// The body of a job's worker thread: one bridge call, the response stored as the result.
void job_worker(McpServerState& state, McpJob job);

// A copy of the job `id`; nothing for an id that is not 32 lower-case hexadecimal digits (the
// mutex is then not taken) or that no job has.
std::optional<McpJob> find_job(McpServerState& state, const std::string& id);

// Removes finished jobs (with their progress files) and stored preflights older than 24 hours,
// then the oldest beyond 100 each.
void prune_jobs_and_preflights(McpServerState& state);

// The status object of `job`: its state, the result with its guidance members lifted, the
// progress file's content (read through `services`; any failure to read or parse it is
// swallowed) with its members lifted, poll hints while the job is active and the failure text
// of a failed job. Sensitive keys are removed from the result, the progress object and every
// lifted member.
JsonValue job_status_object(const McpJob& job, const WorkflowServices& services);

// The handler of mml_job_status.
JsonValue tool_mml_job_status(McpServerState& state, const JsonValue& arguments);

}  // namespace mml
