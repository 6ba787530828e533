#include "tests/e2e/program_run.h"

#include <windows.h>

#include <filesystem>
#include <stdexcept>

#include "core/files.h"
#include "core/process.h"
#include "core/text.h"

namespace mml::test {

namespace {

namespace fs = std::filesystem;

struct Handle {
  HANDLE value = INVALID_HANDLE_VALUE;
  Handle() = default;
  explicit Handle(HANDLE h) : value(h) {}
  ~Handle() {
    if (value != INVALID_HANDLE_VALUE && value != nullptr) {
      CloseHandle(value);
    }
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

HANDLE open_inheritable(const fs::path& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileW(path.c_str(),
                     access,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     &inherit,
                     disposition,
                     FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

}  // namespace

ProgramRun run_program(const std::wstring& exe,
                       const std::vector<std::string>& args,
                       const EnvChanges& env,
                       const std::wstring& working_dir,
                       const std::wstring& scratch_dir,
                       std::uint32_t timeout_ms) {
  const fs::path out_path = fs::path(scratch_dir) / L"stdout.bin";
  const fs::path err_path = fs::path(scratch_dir) / L"stderr.bin";
  ProgramRun run;
  {
    const Handle in(open_inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING));
    const Handle out(open_inheritable(out_path, GENERIC_WRITE, CREATE_ALWAYS));
    const Handle err(open_inheritable(err_path, GENERIC_WRITE, CREATE_ALWAYS));
    if (out.value == INVALID_HANDLE_VALUE || err.value == INVALID_HANDLE_VALUE) {
      throw std::runtime_error("cannot create the capture files");
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.value;
    startup.hStdOutput = out.value;
    startup.hStdError = err.value;
    std::string command_line = quote_argument(wide_to_utf8(exe));
    for (const std::string& arg : args) {
      command_line += ' ';
      command_line += quote_argument(arg);
    }
    std::wstring wide_command = utf8_to_wide(command_line);
    std::wstring block = environment_block(env);
    PROCESS_INFORMATION info{};
    // Wine's CreateProcessW now and then fails with ERROR_INTERNAL_ERROR while many processes
    // start at once; such a start is tried again (three attempts in all).
    for (int attempt = 1;; ++attempt) {
      if (CreateProcessW(exe.c_str(),
                         wide_command.data(),
                         nullptr,
                         nullptr,
                         TRUE,
                         CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT,
                         block.data(),
                         working_dir.c_str(),
                         &startup,
                         &info)) {
        break;
      }
      const DWORD error = GetLastError();
      if (attempt == 3 || error != ERROR_INTERNAL_ERROR) {
        throw std::runtime_error("cannot start " + wide_to_utf8(exe) + " (error "
                                 + std::to_string(error) + ")");
      }
      Sleep(50);
    }
    const Handle process(info.hProcess);
    const Handle thread(info.hThread);
    if (WaitForSingleObject(process.value, timeout_ms) == WAIT_OBJECT_0) {
      DWORD code = 0;
      GetExitCodeProcess(process.value, &code);
      run.exit_code = code;
    } else {
      TerminateProcess(process.value, 1);
      WaitForSingleObject(process.value, 10000);
    }
  }
  run.out = read_file(out_path.native());
  run.err = read_file(err_path.native());
  return run;
}

}  // namespace mml::test
