/*
 * Starts one program with its standard input on the null device and its standard output and
 * standard error in two files in the scratch folder. It waits up to the limit, ending the program
 * if it runs over, and then reads both files back. All handles, including those of the process,
 * are closed in an inner scope before the files are read. A program that cannot be started, or
 * capture files that cannot be opened, raise std::runtime_error.
 */
#include "tests/e2e/program_run.h"

#include <windows.h>

#include <filesystem>
#include <stdexcept>

#include "core/files.h"
#include "core/process.h"
#include "core/text.h"
#include "core/win32/handle.h"

namespace mml::test {

namespace {

namespace fs = std::filesystem;

HANDLE open_inheritable(const fs::path& path, DWORD access, DWORD disposition) {
  // The handles are made inheritable so that CreateProcessW, called with inheritance on, hands
  // them to the child as its standard streams.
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
    const UniqueHandle in(open_inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING));
    const UniqueHandle out(open_inheritable(out_path, GENERIC_WRITE, CREATE_ALWAYS));
    const UniqueHandle err(open_inheritable(err_path, GENERIC_WRITE, CREATE_ALWAYS));
    if (!in || !out || !err) {
      throw std::runtime_error("cannot create the capture files");
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.get();
    startup.hStdOutput = out.get();
    startup.hStdError = err.get();
    std::string command_line = quote_argument(wide_to_utf8(exe));
    for (const std::string& arg : args) {
      command_line += ' ';
      command_line += quote_argument(arg);
    }
    std::wstring wide_command = utf8_to_wide(command_line);
    // The block pairs with CREATE_UNICODE_ENVIRONMENT, so the environment is passed as wide
    // characters.
    std::wstring block = environment_block(env);
    PROCESS_INFORMATION info{};
    // Wine's CreateProcessW now and then fails with ERROR_INTERNAL_ERROR while many processes
    // start at once; such a start is tried again (three attempts in all).
    for (int attempt = 1;; ++attempt) {
      // CreateProcessW takes the command line as a writable buffer, which is why
      // wide_command.data() is passed and not a constant string.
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
      // Only ERROR_INTERNAL_ERROR is retried, with 50 ms between attempts. Any other error, or the
      // third failure, throws with the error number in the message.
      if (attempt == 3 || error != ERROR_INTERNAL_ERROR) {
        throw std::runtime_error("cannot start " + wide_to_utf8(exe) + " (error "
                                 + std::to_string(error) + ")");
      }
      Sleep(50);
    }
    const UniqueHandle process(info.hProcess);
    const UniqueHandle thread(info.hThread);
    if (WaitForSingleObject(process.get(), timeout_ms) == WAIT_OBJECT_0) {
      DWORD code = 0;
      GetExitCodeProcess(process.get(), &code);
      // The DWORD widens to int64 without a sign, so 0xC0000005 is stored as 3221225477.
      run.exit_code = code;
    } else {
      // On time-out, exit_code stays -1. The program is ended with code 1, and the code waits up
      // to 10000 ms so it releases the capture files.
      TerminateProcess(process.get(), 1);
      WaitForSingleObject(process.get(), 10000);
    }
  }
  // The files are read in full after the child's handles are closed.
  run.out = read_file(out_path.native());
  run.err = read_file(err_path.native());
  return run;
}

}  // namespace mml::test
