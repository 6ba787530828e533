/*
 * Runs one background scan or parse job at a time and answers polls about it. start_job prunes,
 * writes a parse job's first progress file, then checks for an active job and inserts the new
 * record under one hold of job_mutex, so two concurrent starts cannot both pass. It then hands a
 * private copy to a worker through services.start_worker. job_worker marks the record running,
 * makes its single invoke call with the lock released, and writes the outcome and then finished_at
 * back in separate locked steps. job_status_object merges a record copy with the live progress
 * file into the reply that polls, starts and busy refusals share.
 */
#include "mcp_server/jobs.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/sensitive_keys.h"
#include "core/text.h"
#include "mcp_server/error_log.h"
#include "mcp_server/tool_calls.h"

namespace mml {

namespace {

// Queued and running both hold the single job slot; start_job refuses a new job while any record
// matches.
bool is_active(const McpJob& job) {
  return job.status == "queued" || job.status == "running";
}

// Only these two statuses are candidates for count-based pruning.
bool is_finished(const McpJob& job) {
  return job.status == "completed" || job.status == "failed";
}

// Deletes a job's progress file when it has one; errors are ignored.
void remove_progress_file(const WorkflowServices& services, const McpJob& job) {
  // Scan jobs carry no progress file, so there is nothing to remove.
  if (job.progress_path.empty()) {
    return;
  }
  try {
    services.remove_file(job.progress_path);
  } catch (const std::exception&) {
  }
}

// Removes the oldest (by `created_at` of the entries `created`) of `ids` until `table` holds
// `keep`; every removal goes through `remove`.
template <typename Table, typename CreatedAt, typename Remove>
void remove_oldest(Table& table,
                   std::vector<std::string> ids,
                   std::size_t keep,
                   CreatedAt created_at,
                   Remove remove) {
  // Active entries count toward the size but are never in `ids`, so the table can stay above
  // `keep`.
  if (table.size() <= keep) {
    return;
  }
  // Ascending creation time puts the oldest first; `at` requires every id to be in the table, and
  // ties fall in no fixed order.
  std::sort(ids.begin(), ids.end(), [&](const std::string& a, const std::string& b) {
    return created_at(table.at(a)) < created_at(table.at(b));
  });
  // Capped by the candidate count: with 150 finished jobs, one running job and keep 100, excess is
  // min(51, 150) = 51, leaving 99 finished plus the running one.
  const std::size_t excess = std::min(table.size() - keep, ids.size());
  for (std::size_t i = 0; i < excess; ++i) {
    remove(ids[i]);
  }
}

// Result members copied to the top level of the status object; progress members and the failure
// text are written later and overwrite any shared names.
const char* const kResultLifted[] = {
    "workflow_stage",
    "next_action",
    "must_relay",
    "user_message",
    "required_inputs",
    "recommended_defaults",
    "parameter_options",
    "available_reports",
    "available_report_count",
    "generated_outputs",
    "selected_reports",
    "elapsed_seconds",
};

// Lifted after the result, so a name such as elapsed_seconds or next_action takes the file's
// value.
const char* const kProgressLifted[] = {
    "stage",
    "progress_percent",
    "stage_progress_percent",
    "status_text",
    "elapsed_seconds",
    "poll_after_seconds",
    "user_update_after_seconds",
    "next_action",
};

// A zero time means the step has not happened yet and is reported as JSON null.
JsonValue epoch_or_null(double seconds) {
  return seconds == 0 ? JsonValue() : JsonValue(seconds);
}

}  // namespace

// Lets a poll made before the parser program first writes show a queued job in stage preparing,
// with the same poll hints that active jobs get by default.
std::string first_progress_content() {
  JsonValue progress = JsonValue::make_object();
  progress.set("status", "queued");
  progress.set("stage", "preparing");
  progress.set("progress_percent", 0.0);
  progress.set("stage_progress_percent", 0.0);
  progress.set("status_text", kFirstProgressText);
  progress.set("elapsed_seconds", 0.0);
  progress.set("poll_after_seconds", 5);
  progress.set("user_update_after_seconds", 30);
  progress.set("next_action", "poll_job_status");
  return progress.dump();
}

JsonValue job_status_object(const McpJob& job, const WorkflowServices& services) {
  JsonValue status = JsonValue::make_object();
  // Every status except failed reports ok; code becomes, for example, "job_queued".
  status.set("ok", job.status != "failed");
  status.set("code", "job_" + job.status);
  status.set("job_id", job.id);
  status.set("job_kind", job.kind);
  status.set("status", job.status);
  status.set("created_at_epoch", job.created_at);
  status.set("started_at_epoch", epoch_or_null(job.started_at));
  status.set("finished_at_epoch", epoch_or_null(job.finished_at));

  // A null result means the worker has not stored a response yet, or the bridge call threw.
  if (job.result.kind != JsonKind::Null) {
    // Stripping before lifting keeps sensitive keys out of the lifted copies too.
    JsonValue result = strip_sensitive_keys(job.result);
    // A result that is not an object is still returned under "result", but nothing is lifted from
    // it.
    if (result.kind == JsonKind::Object) {
      for (const char* name : kResultLifted) {
        if (result.contains(name)) {
          status.set(name, result.get(name));
        }
      }
    }
    status.set("result", std::move(result));
  }

  if (!job.progress_path.empty()) {
    // The parser program rewrites this file while the job runs: a poll that meets a missing,
    // torn or foreign file shows no progress and fails in no other way.
    try {
      JsonValue progress = parse_json(services.read_progress(job.progress_path));
      // Arrays, strings and null are ignored, the same as an unreadable file.
      if (progress.kind == JsonKind::Object) {
        progress = strip_sensitive_keys(progress);
        for (const char* name : kProgressLifted) {
          if (progress.contains(name)) {
            status.set(name, progress.get(name));
          }
        }
        status.set("progress", std::move(progress));
      }
    } catch (const std::exception&) {
    }
  }

  // These defaults fill only the gaps, so a progress file's poll_after_seconds of 10 stays.
  if (is_active(job)) {
    status.insert_if_absent("poll_after_seconds", 5);
    status.insert_if_absent("user_update_after_seconds", 30);
    status.insert_if_absent("next_action", "poll_job_status");
    status.insert_if_absent("must_relay", false);
  }

  // Written last so the failure text overrides any guidance lifted from the result or the file.
  if (!job.error.empty()) {
    status.set("message", job.error);
    status.set("workflow_stage", "failed");
    status.set("next_action", "inform_user_failed");
    status.set("must_relay", true);
    status.set("user_message", job.error);
  }
  return status;
}

void prune_jobs_and_preflights(McpServerState& state) {
  const WorkflowServices& services = services_of(state);
  // The comparison is strict, so an entry exactly 86400 s old survives.
  const double cutoff = services.now() - kPruneAgeSeconds;
  // One hold of the lock covers both tables and the progress-file removals.
  const std::lock_guard<std::mutex> lock(state.job_mutex);

  // Ids come from the table under this same lock, so the lookup cannot miss.
  auto remove_job = [&](const std::string& id) {
    const auto it = state.jobs.find(id);
    remove_progress_file(services, it->second);
    state.jobs.erase(it);
  };
  // Ids are collected first because erasing while iterating the map would invalidate the loop.
  std::vector<std::string> old_jobs;
  for (const auto& [id, job] : state.jobs) {
    // Active jobs have no finish time and are skipped. A job already marked completed whose finish
    // time is not yet written can still go by count.
    if (job.finished_at != 0 && job.finished_at < cutoff) {
      old_jobs.push_back(id);
    }
  }
  for (const std::string& id : old_jobs) {
    remove_job(id);
  }
  // Collected after the age pass, so count pruning sees only the survivors.
  std::vector<std::string> finished;
  for (const auto& [id, job] : state.jobs) {
    if (is_finished(job)) {
      finished.push_back(id);
    }
  }
  remove_oldest(
      state.jobs,
      std::move(finished),
      kPruneKeepCount,
      [](const McpJob& job) { return job.created_at; },
      remove_job);

  for (auto it = state.preflights.begin(); it != state.preflights.end();) {
    // erase returns the following iterator, which keeps the loop valid.
    it = it->second.created_at < cutoff ? state.preflights.erase(it) : std::next(it);
  }
  // Every preflight is a candidate; they have no active state.
  std::vector<std::string> preflight_ids;
  for (const auto& entry : state.preflights) {
    preflight_ids.push_back(entry.first);
  }
  remove_oldest(
      state.preflights,
      std::move(preflight_ids),
      kPruneKeepCount,
      [](const PreflightRecord& record) { return record.created_at; },
      [&](const std::string& id) { state.preflights.erase(id); });
}

std::optional<McpJob> find_job(McpServerState& state, const std::string& id) {
  // Malformed ids are refused before the lock is taken.
  if (!is_hex_id(id)) {
    return std::nullopt;
  }
  const std::lock_guard<std::mutex> lock(state.job_mutex);
  const auto it = state.jobs.find(id);
  if (it == state.jobs.end()) {
    return std::nullopt;
  }
  // The caller gets a copy and can read it without the lock.
  return it->second;
}

JsonValue start_job(McpServerState& state,
                    const std::string& exe_path,
                    JsonValue request,
                    const std::string& kind) {
  const WorkflowServices& services = services_of(state);
  // Pruning first keeps the table at 100 finished jobs plus the one being added.
  prune_jobs_and_preflights(state);
  const std::string id = services.new_id();

  McpJob job;
  job.id = id;
  job.exe_path = exe_path;
  job.kind = kind;
  // A request's own progress_path is overwritten. If write_progress throws, no record or worker
  // exists yet.
  if (kind == kJobKindParse) {
    job.progress_path = services.progress_path(id);
    request.set("progress_path", job.progress_path);
    services.write_progress(job.progress_path, first_progress_content());
  }
  job.request = std::move(request);
  job.created_at = services.now();

  {
    // unique_lock so the lock can be released before the file removal and the throw.
    std::unique_lock<std::mutex> lock(state.job_mutex);
    for (const auto& entry : state.jobs) {
      if (is_active(entry.second)) {
        // The refusal carries the active job's status, built while the lock still guards the
        // record.
        JsonValue active = job_status_object(entry.second, services);
        lock.unlock();
        // The file was written for a job that will never exist.
        remove_progress_file(services, job);
        throw McpJobBusyError(std::move(active));
      }
    }
    state.jobs.emplace(id, job);
  }

  try {
    // The worker owns its copy; the state outlives it (the server never destroys it).
    auto task = std::make_shared<McpJob>(job);
    // The lambda holds the state by reference, and the job through the shared copy.
    services.start_worker([&state, task]() { job_worker(state, std::move(*task)); });
  } catch (...) {
    // A "queued" record without a worker would refuse every later start.
    {
      const std::lock_guard<std::mutex> lock(state.job_mutex);
      // The file is removed only after the lock is released.
      state.jobs.erase(id);
    }
    remove_progress_file(services, job);
    throw;
  }

  // The worker may already have moved the record on, so the reply reflects the table. It falls
  // back to the local copy if the record is gone.
  McpJob copy;
  {
    const std::lock_guard<std::mutex> lock(state.job_mutex);
    const auto it = state.jobs.find(id);
    copy = it != state.jobs.end() ? it->second : job;
  }
  return job_status_object(copy, services);
}

void job_worker(McpServerState& state, McpJob job) {
  const WorkflowServices& services = services_of(state);
  {
    // Each locked step returns quietly if the record has been pruned in the meantime.
    const std::lock_guard<std::mutex> lock(state.job_mutex);
    const auto it = state.jobs.find(job.id);
    if (it == state.jobs.end()) {
      return;
    }
    it->second.status = "running";
    it->second.started_at = services.now();
  }

  try {
    // The lock is not held during the call, so polls and refusals stay responsive.
    JsonValue response = services.invoke(job.exe_path, job.request, kJobTimeoutSeconds);
    // A request_id in the response wins. A request without one stores null.
    response.insert_if_absent("request_id", job.request.get("request_id"));
    const bool ok = response.get("ok").is_truthy();
    std::string error;
    if (!ok) {
      // The error text is the first truthy of user_message and message, otherwise the fixed
      // not-finished text.
      error = member_text_if_truthy(response, "user_message");
      if (error.empty()) {
        error = member_text_if_truthy(response, "message");
      }
      if (error.empty()) {
        error = kJobNotFinishedMessage;
      }
    }
    const std::lock_guard<std::mutex> lock(state.job_mutex);
    const auto it = state.jobs.find(job.id);
    if (it == state.jobs.end()) {
      return;
    }
    // The response is stored even for a failed job, so its guidance is still lifted.
    it->second.result = std::move(response);
    it->second.status = ok ? "completed" : "failed";
    if (!ok) {
      it->second.error = std::move(error);
    }
  } catch (const std::exception& failure) {
    std::string error_id;
    try {
      // The error log is written before the lock is taken; the result stays null.
      error_id = write_error_log("job:" + job.id, describe_exception(failure));
    } catch (const std::exception&) {
      // No identifier could be made: the job still ends failed, naming no entry.
      error_id = "-";
    }
    const std::lock_guard<std::mutex> lock(state.job_mutex);
    const auto it = state.jobs.find(job.id);
    if (it == state.jobs.end()) {
      return;
    }
    it->second.error = std::string("本地 ") + (job.kind == kJobKindScan ? "报表扫描" : "解析")
                       + "任务失败，错误编号：" + error_id + "。详细信息已写入本机安全日志。";
    it->second.status = "failed";
  }

  // The finish time is written in a later step, so a poll can briefly see completed with a null
  // finish time. is_active already treats that job as freeing the slot.
  const double finished = services.now();
  const std::lock_guard<std::mutex> lock(state.job_mutex);
  const auto it = state.jobs.find(job.id);
  if (it != state.jobs.end()) {
    it->second.finished_at = finished;
  }
}

JsonValue tool_mml_job_status(McpServerState& state, const JsonValue& arguments) {
  // A missing or non-string job_id fails the hexadecimal check, as the tests show, and ends in
  // job_not_found.
  const std::optional<McpJob> job = find_job(state, member_text(arguments, "job_id"));
  if (!job) {
    return tool_error_result("job_not_found", "任务不存在或已过期。");
  }
  // The tool result is flagged as an error exactly when the job failed.
  return wrap_tool_result(job_status_object(*job, services_of(state)), job->status == "failed");
}

}  // namespace mml
