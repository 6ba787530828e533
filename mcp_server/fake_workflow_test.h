#pragma once
// FakeWorkflow: workflow services for tests, put into a server state for its lifetime. A clock
// that the test sets, identifiers that count up (32 lower-case hexadecimal digits), progress
// files kept in memory, a bridge call answered by the test's `answer` function (each request is
// recorded), and workers that wait in a queue until run_workers() runs them on the test's
// thread, so that a test sees every state of a job. Thread-safe where the services are called.

#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "mcp_server/server_state.h"
#include "mcp_server/workflow_services.h"

namespace mml::test {

class FakeWorkflow {
 public:
  explicit FakeWorkflow(McpServerState& state) : state_(state) {
    services_.now = [this] {
      const std::lock_guard<std::mutex> lock(mutex_);
      return now_;
    };
    services_.new_id = [this] {
      const std::lock_guard<std::mutex> lock(mutex_);
      char id[33];
      std::snprintf(id, sizeof id, "%032x", ++ids_);
      return std::string(id);
    };
    services_.progress_path = [](const std::string& id) {
      return "C:\\Temp\\Quorlin\\mcp_jobs\\" + id + ".progress.json";
    };
    services_.write_progress = [this](const std::string& path, const std::string& bytes) {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (fail_progress_write) {
        throw std::runtime_error("原子替换文件失败：" + path);
      }
      files_[path] = bytes;
    };
    services_.remove_file = [this](const std::string& path) {
      const std::lock_guard<std::mutex> lock(mutex_);
      files_.erase(path);
    };
    services_.read_progress = [this](const std::string& path) {
      const std::lock_guard<std::mutex> lock(mutex_);
      const auto it = files_.find(path);
      if (it == files_.end()) {
        throw std::runtime_error("no progress file");
      }
      return it->second;
    };
    services_.invoke = [this](const std::string& exe_path,
                              const JsonValue& request,
                              std::int32_t timeout_seconds) {
      std::function<JsonValue(const JsonValue&)> answer_now;
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back({exe_path, request, timeout_seconds});
        answer_now = answer;
      }
      return answer_now(request);
    };
    services_.start_worker = [this](std::function<void()> body) {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (fail_thread_start) {
        throw std::runtime_error("resource unavailable: thread");
      }
      workers_.push_back(std::move(body));
    };
    services_.check_output_path = [](const std::string& text) {
      if (text.empty() || text[0] != 'C') {
        throw std::invalid_argument("必须提供绝对路径：" + text);
      }
      return text;
    };
    state_.services = &services_;
  }

  ~FakeWorkflow() {
    run_workers();
    state_.services = nullptr;
  }
  FakeWorkflow(const FakeWorkflow&) = delete;
  FakeWorkflow& operator=(const FakeWorkflow&) = delete;

  struct Call {
    std::string exe_path;
    JsonValue request;
    std::int32_t timeout_seconds;
  };

  const WorkflowServices& services() const { return services_; }

  void set_now(double seconds) {
    const std::lock_guard<std::mutex> lock(mutex_);
    now_ = seconds;
  }

  // Runs every waiting worker, oldest first, on this thread.
  void run_workers() {
    for (;;) {
      std::function<void()> body;
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (workers_.empty()) {
          return;
        }
        body = std::move(workers_.front());
        workers_.erase(workers_.begin());
      }
      body();
    }
  }

  std::size_t waiting_workers() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return workers_.size();
  }
  std::vector<Call> calls() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  std::map<std::string, std::string> files() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return files_;
  }
  void put_file(const std::string& path, const std::string& bytes) {
    const std::lock_guard<std::mutex> lock(mutex_);
    files_[path] = bytes;
  }

  // The parser program's answer to a request; by default a completed scan of two reports.
  std::function<JsonValue(const JsonValue&)> answer = [](const JsonValue&) {
    return parse_json(
        R"({"ok":true,"code":"scan_completed","available_reports":["DSP BRD","LST CELL"]})");
  };
  bool fail_progress_write = false;
  bool fail_thread_start = false;

 private:
  McpServerState& state_;
  WorkflowServices services_;
  std::mutex mutex_;
  double now_ = 1700000000.0;
  unsigned ids_ = 0;
  std::map<std::string, std::string> files_;
  std::vector<Call> calls_;
  std::vector<std::function<void()>> workers_;
};

}  // namespace mml::test
