// test_child: a Windows console program that the process-runner tests and the benchmark start.
// Its arguments are commands, run in order:
//
//   exit <code>          end with <code> (decimal or 0x hex, all 32 bits: 0xC0000005 works)
//   stderr <n>           write n bytes to standard error, byte i being i % 251
//   text <utf-8>         write the text to standard error
//   sleep <ms>           sleep
//   stdin                read standard input to its end, then write "stdin:<bytes read>"
//   stdout <n>           write n bytes to standard output, then "stdout:ok" or "stdout:failed"
//   echo-args            write every argument as the platform parses the command line
//                        (CommandLineToArgvW, program path first), each followed by a NUL
//                        byte, and end with 0: the arguments after it are data, not commands
//   spawn <pid file> <command>... --
//                        start this program again with the commands up to "--", inheriting
//                        every inheritable handle and using the same standard handles, and
//                        write the new process id to <pid file>; the grandchild outlives us
//   spam                 write to standard error until a write fails
//
// Without an exit command the program ends with 0. An unknown command ends it with 100.
// Standard error is written with WriteFile, so bytes reach the pipe unchanged.

#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

namespace {

HANDLE standard_error() {
  return GetStdHandle(STD_ERROR_HANDLE);
}

bool write_all(HANDLE handle, const char* data, std::size_t size) {
  while (size > 0) {
    const DWORD chunk = size > 65536 ? 65536 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(handle, data, chunk, &written, nullptr) || written == 0) {
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

bool write_text(const std::string& text) {
  return write_all(standard_error(), text.data(), text.size());
}

std::string to_utf8(const std::wstring& text) {
  if (text.empty()) {
    return std::string();
  }
  const int length = WideCharToMultiByte(
      CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8,
                      0,
                      text.data(),
                      static_cast<int>(text.size()),
                      utf8.data(),
                      length,
                      nullptr,
                      nullptr);
  return utf8;
}

std::uint64_t number(const std::wstring& text) {
  return std::wcstoull(text.c_str(), nullptr, 0);
}

// Quotes for the grandchild's command line; the tests pass no quotes or trailing backslashes.
std::wstring quoted(const std::wstring& argument) {
  return L"\"" + argument + L"\"";
}

bool spawn(const std::vector<std::wstring>& commands, const std::wstring& pid_file) {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    return false;
  }
  std::wstring command_line = quoted(self);
  for (const std::wstring& command : commands) {
    command_line += L" " + quoted(command);
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = standard_error();
  PROCESS_INFORMATION info{};
  // Wine's CreateProcessW now and then fails with ERROR_INTERNAL_ERROR while many processes
  // start at once: try again then.
  for (int attempt = 1;; ++attempt) {
    if (CreateProcessW(self,
                       command_line.data(),
                       nullptr,
                       nullptr,
                       TRUE,
                       CREATE_NO_WINDOW,
                       nullptr,
                       nullptr,
                       &startup,
                       &info)) {
      break;
    }
    if (attempt == 3 || GetLastError() != ERROR_INTERNAL_ERROR) {
      return false;
    }
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  const std::string pid = std::to_string(info.dwProcessId);
  HANDLE file = CreateFileW(
      pid_file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  const bool written = write_all(file, pid.data(), pid.size());
  CloseHandle(file);
  return written;
}

}  // namespace

int main() {
  int argc = 0;
  LPWSTR* raw = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (raw == nullptr) {
    return 101;
  }
  const std::vector<std::wstring> args(raw, raw + argc);
  LocalFree(raw);

  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::wstring& command = args[i];
    const bool has_value = i + 1 < args.size();
    if (command == L"exit" && has_value) {
      ExitProcess(static_cast<UINT>(number(args[++i])));
    } else if (command == L"stderr" && has_value) {
      const std::uint64_t count = number(args[++i]);
      std::string bytes(static_cast<std::size_t>(count), '\0');
      for (std::size_t b = 0; b < bytes.size(); ++b) {
        bytes[b] = static_cast<char>(b % 251);
      }
      write_text(bytes);
    } else if (command == L"text" && has_value) {
      write_text(to_utf8(args[++i]));
    } else if (command == L"sleep" && has_value) {
      Sleep(static_cast<DWORD>(number(args[++i])));
    } else if (command == L"stdin") {
      std::uint64_t total = 0;
      char buffer[4096];
      DWORD read = 0;
      while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof(buffer), &read, nullptr)
             && read > 0) {
        total += read;
      }
      write_text("stdin:" + std::to_string(total));
    } else if (command == L"stdout" && has_value) {
      const std::string bytes(static_cast<std::size_t>(number(args[++i])), 'o');
      const bool ok = write_all(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), bytes.size());
      write_text(ok ? "stdout:ok" : "stdout:failed");
    } else if (command == L"echo-args") {
      for (const std::wstring& arg : args) {
        write_text(to_utf8(arg) + '\0');
      }
      return 0;
    } else if (command == L"spawn" && has_value) {
      const std::wstring pid_file = args[++i];
      std::vector<std::wstring> commands;
      while (++i < args.size() && args[i] != L"--") {
        commands.push_back(args[i]);
      }
      if (!spawn(commands, pid_file)) {
        write_text("spawn failed");
        return 102;
      }
    } else if (command == L"spam") {
      const std::string line(4096, 's');
      while (write_text(line)) {
      }
    } else {
      write_text("unknown command: " + to_utf8(command));
      return 100;
    }
  }
  return 0;
}
