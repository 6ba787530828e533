#include "tests/support/mcp_session.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cwctype>
#include <map>
#include <stdexcept>

#include "core/text.h"
#include "tests/support/strict_json.h"

namespace mml::test {

namespace {

// Environment names compare ignoring case; the block is kept sorted that way, as Windows
// expects of a block handed to CreateProcessW.
struct NameLess {
  bool operator()(const std::wstring& a, const std::wstring& b) const {
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(), [](wchar_t x, wchar_t y) {
          return std::towupper(x) < std::towupper(y);
        });
  }
};

}  // namespace

std::wstring environment_block(const EnvChanges& changes) {
  std::map<std::wstring, std::wstring, NameLess> variables;
  wchar_t* strings = GetEnvironmentStringsW();
  for (const wchar_t* entry = strings; entry != nullptr && *entry != L'\0';
       entry += wcslen(entry) + 1) {
    const std::wstring text(entry);
    // Entries such as "=C:=C:\dir" start with "=": their name runs to the second "=".
    const std::size_t equals = text.find(L'=', 1);
    if (equals != std::wstring::npos) {
      variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
  }
  FreeEnvironmentStringsW(strings);
  for (const auto& [name, value] : changes) {
    if (value) {
      variables[utf8_to_wide(name)] = utf8_to_wide(*value);
    } else {
      variables.erase(utf8_to_wide(name));
    }
  }
  std::wstring block;
  for (const auto& [name, value] : variables) {
    block += name + L"=" + value;
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

McpSession::McpSession(const std::wstring& exe,
                       const EnvChanges& env,
                       const std::wstring& working_dir,
                       const std::wstring& stderr_file) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE child_input = nullptr;
  HANDLE child_output = nullptr;
  HANDLE input = nullptr;
  HANDLE output = nullptr;
  if (!CreatePipe(&child_input, &input, &inherit, 0)) {
    throw std::runtime_error("CreatePipe failed");
  }
  if (!CreatePipe(&output, &child_output, &inherit, 0)) {
    CloseHandle(child_input);
    CloseHandle(input);
    throw std::runtime_error("CreatePipe failed");
  }
  // Our ends stay with us; only the child's ends are inherited.
  SetHandleInformation(input, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(output, HANDLE_FLAG_INHERIT, 0);
  input_.reset(input);
  output_.reset(output);
  HANDLE error_file = CreateFileW(stderr_file.c_str(),
                                  GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  &inherit,
                                  CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL,
                                  nullptr);

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = child_input;
  startup.hStdOutput = child_output;
  startup.hStdError = error_file;
  std::wstring command_line = L"\"" + exe + L"\"";
  std::wstring block = environment_block(env);
  PROCESS_INFORMATION info{};
  BOOL started = FALSE;
  DWORD start_error = 0;
  // Wine's CreateProcessW now and then fails with ERROR_INTERNAL_ERROR while many processes start
  // at once; the tests run side by side, so such a start is tried again (three attempts in all).
  for (int attempt = 1; attempt <= 3; ++attempt) {
    started = CreateProcessW(exe.c_str(),
                             command_line.data(),
                             nullptr,
                             nullptr,
                             TRUE,
                             CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT,
                             block.data(),
                             working_dir.empty() ? nullptr : working_dir.c_str(),
                             &startup,
                             &info);
    start_error = GetLastError();
    if (started || start_error != ERROR_INTERNAL_ERROR) {
      break;
    }
    Sleep(50);
  }
  CloseHandle(child_input);
  CloseHandle(child_output);
  if (error_file != INVALID_HANDLE_VALUE) {
    CloseHandle(error_file);
  }
  if (!started) {
    input_.reset();
    output_.reset();
    throw std::runtime_error("cannot start " + wide_to_utf8(exe) + " (error "
                             + std::to_string(start_error) + ")");
  }
  CloseHandle(info.hThread);
  process_.reset(info.hProcess);
  reader_ = std::thread(&McpSession::read_output, this);
}

McpSession::~McpSession() {
  if (close_and_wait(10000) == -1) {
    TerminateProcess(process_.get(), 1);
    WaitForSingleObject(process_.get(), 10000);
  }
  // A bridge child that inherited the server's output may keep the pipe open after the server
  // has ended: cancel the reader's blocked read until it lets go.
  while (reader_.joinable()) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (arrived_.wait_for(
              lock, std::chrono::milliseconds(200), [this] { return output_ended_; })) {
        break;
      }
    }
    HANDLE thread = OpenThread(THREAD_TERMINATE, FALSE, reader_thread_id_.load());
    if (thread != nullptr) {
      CancelSynchronousIo(thread);
      CloseHandle(thread);
    }
  }
  if (reader_.joinable()) {
    reader_.join();
  }
  output_.reset();
  process_.reset();
}

void McpSession::send(const std::string& line) {
  const std::string bytes = line + "\n";
  DWORD written = 0;
  if (!input_.valid()
      || !WriteFile(input_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)
      || written != bytes.size()) {
    throw std::runtime_error("cannot write to the server");
  }
}

std::optional<std::string> McpSession::read_line(std::uint32_t timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  arrived_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] {
    return !lines_.empty() || output_ended_;
  });
  if (lines_.empty()) {
    return std::nullopt;
  }
  std::string line = std::move(lines_.front());
  lines_.pop_front();
  return line;
}

JsonValue McpSession::request(const std::string& line, std::uint32_t timeout_ms) {
  send(line);
  const std::optional<std::string> reply = read_line(timeout_ms);
  if (!reply) {
    throw std::runtime_error("no reply to: " + line);
  }
  // A client's reader is strict; the product's own reader would take NaN and Infinity.
  if (!is_strict_json(*reply)) {
    throw std::runtime_error("reply is not strict JSON: " + reply->substr(0, 2000));
  }
  return parse_json(*reply);
}

void McpSession::end_server() {
  TerminateProcess(process_.get(), 1);
  WaitForSingleObject(process_.get(), 10000);
}

std::int64_t McpSession::close_and_wait(std::uint32_t timeout_ms) {
  input_.reset();
  if (WaitForSingleObject(process_.get(), timeout_ms) != WAIT_OBJECT_0) {
    return -1;
  }
  DWORD code = 0;
  GetExitCodeProcess(process_.get(), &code);
  return code;
}

void McpSession::read_output() {
  reader_thread_id_ = GetCurrentThreadId();
  std::string pending;
  char buffer[65536];
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(output_.get(), buffer, sizeof(buffer), &read, nullptr) || read == 0) {
      break;
    }
    // Only the new bytes are searched: a reply of megabytes arrives in pipe-sized pieces, and
    // searching the whole pending text for every piece would make its reading quadratic.
    std::size_t searched = pending.size();
    pending.append(buffer, read);
    std::size_t end;
    while ((end = pending.find('\n', searched)) != std::string::npos) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(pending.substr(0, end));
      pending.erase(0, end + 1);
      searched = 0;
      arrived_.notify_all();
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  output_ended_ = true;
  arrived_.notify_all();
}

}  // namespace mml::test
