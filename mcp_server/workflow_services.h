#pragma once
// The OS services that the workflow's handlers and job workers use, gathered in one record so
// that tests can run the workflow logic with fakes: a clock, identifiers, the progress files,
// the bridge calls, the start of a worker thread and the check of an output path. The
// server state names the record it uses; without one, the system's services apply.
//
// system_workflow_services() is defined by the Windows build (the real services) and, for the
// native test binary, by a test source; `now` and `start_worker` default to the system clock
// and a detached std::thread in every build.
//
// Threads: a record is only read after it has been set up, from any thread; it must outlive
// every worker that may still use it (the system's record lives until the process ends).

#include <cstdint>
#include <functional>
#include <string>

#include "core/json.h"

namespace mml {

struct McpServerState;

// Unix seconds with a fraction: the system clock's 100-nanosecond ticks divided by 10,000,000.
double system_clock_seconds();

// Starts `body` on a new thread and detaches it; throws std::system_error when no thread can
// be started.
void start_detached_thread(std::function<void()> body);

struct WorkflowServices {
  // The time stamp of jobs and preflights.
  std::function<double()> now = system_clock_seconds;
  // A fresh identifier (random_id).
  std::function<std::string()> new_id;
  // The progress file path of job `id` (UTF-8) in the job directory, which is created first
  // (a failure to create it is ignored).
  std::function<std::string(const std::string& id)> progress_path;
  // Replaces the file at `path` atomically with `bytes`; throws on failure.
  std::function<void(const std::string& path, const std::string& bytes)> write_progress;
  // Deletes the file at `path`; errors are ignored.
  std::function<void(const std::string& path)> remove_file;
  // The whole content of the regular file at `path` (links followed, at most 64 MiB); throws a
  // std::exception when it is missing, not a regular file, too large or unreadable.
  std::function<std::string(const std::string& path)> read_progress;
  // The bridge call of a job, a preflight or a status request: runs the parser program at
  // `exe_path` with `request`, at most `timeout_seconds`, and returns its response object;
  // throws as invoke_parser_exe does.
  std::function<JsonValue(
      const std::string& exe_path, const JsonValue& request, std::int32_t timeout_seconds)>
      invoke;
  // Starts a job worker; throws when the thread cannot be started.
  std::function<void(std::function<void()>)> start_worker = start_detached_thread;
  // check_local_path(text, false, true, false) in UTF-8: the output path of a parse start.
  std::function<std::string(const std::string& text)> check_output_path;
};

// The system's services.
const WorkflowServices& system_workflow_services();

// The services that `state` names, else the system's.
const WorkflowServices& services_of(const McpServerState& state);

}  // namespace mml
