/*
 * Exercises the Windows text and path helpers against the live process, environment and file
 * system. The conversion tests feed case tables straight to the converters. The environment and
 * home-expansion tests set variables through ScopedEnv objects that live for one test or one loop
 * pass. Argument splitting is checked by copying the args_echo program into a folder whose name
 * needs quoting, running it under crafted command lines and parsing the NUL-separated output. The
 * path tests build directories in a ScopedTempDir and compare results with canonical paths taken
 * from std::filesystem.
 */
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/text.h"
#include "core/win32/handle.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace mml {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::ScopedTempDir;

// The NUL cases use the length constructor so that the embedded NUL is part of the input;
// utf8_to_wide converts only up to it, so "ab\0cd" gives L"ab". A lone invalid byte and a lead
// byte cut off at the end each become one U+FFFD, and a four-byte sequence becomes a surrogate
// pair.
TEST(Utf8ToWide, ConvertsUpToTheFirstNulAndReplacesMalformedBytes) {
  struct Case {
    std::string utf8;
    std::wstring wide;
  };
  const Case cases[] = {
      {"", L""},
      {"C:\\data\\in.txt", L"C:\\data\\in.txt"},
      {"\xE4\xB8\xAD\xE6\x96\x87", L"\x4E2D\x6587"},
      {"\xF0\x9F\x98\x80", L"\xD83D\xDE00"},
      {std::string("ab\0cd", 5), L"ab"},
      {std::string("\0cd", 3), L""},
      {"\xFF", L"\xFFFD"},
      {"a\xC3", L"a\xFFFD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8_to_wide(c.utf8), c.wide) << "input: " << c.utf8;
  }
}

TEST(WideToUtf8, ConvertsUpToTheFirstNulAndReplacesUnpairedSurrogates) {
  struct Case {
    std::wstring wide;
    std::string utf8;
  };
  // The literal L"a\xD800" L"b" is split in two because a hex escape would otherwise also swallow
  // the following 'b'. Both a high surrogate with no partner and a lone low surrogate become EF BF
  // BD, the UTF-8 form of U+FFFD.
  const Case cases[] = {
      {L"", ""},
      {L"\x4E2D\x6587 x", "\xE4\xB8\xAD\xE6\x96\x87 x"},
      {L"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
      {std::wstring(L"ab\0cd", 5), "ab"},
      {L"a\xD800"
       L"b",
       "a\xEF\xBF\xBD"
       "b"},
      {L"\xDC00", "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wide_to_utf8(c.wide), c.utf8) << "expected: " << c.utf8;
  }
}

// One variable name shared by the GetEnv tests, each of which sets or clears it through ScopedEnv.
constexpr char kVariable[] = "QUORLIN_TEXT_TEST_VARIABLE";

TEST(GetEnv, ReadsSetVariablesAsWideAndUtf8) {
  // The non-ASCII value round-trips: it is stored as UTF-8, read back as UTF-16, and get_env_utf8
  // converts it back to the same bytes.
  const ScopedEnv env(kVariable, "D:\\\xE6\x95\xB0\xE6\x8D\xAE x");
  EXPECT_EQ(get_env_wide(kVariable), L"D:\\\x6570\x636E x");
  EXPECT_EQ(get_env_utf8(kVariable, "fallback"), "D:\\\xE6\x95\xB0\xE6\x8D\xAE x");
}

// Both a value set to "" and an unset variable make GetEnvironmentVariableW return 0. The helpers
// therefore give the empty wide string or the fallback, and a null fallback gives "".
TEST(GetEnv, TreatsEmptyAndUnsetVariablesAndNullNamesAsAbsent) {
  for (const std::optional<std::string>& value :
       {std::optional<std::string>(""), std::optional<std::string>()}) {
    const ScopedEnv env(kVariable, value);
    EXPECT_EQ(get_env_wide(kVariable), L"");
    EXPECT_EQ(get_env_utf8(kVariable, "fallback"), "fallback");
    EXPECT_EQ(get_env_utf8(kVariable, nullptr), "");
  }
  EXPECT_EQ(get_env_wide(nullptr), L"");
  // An empty name converts to an empty wide name, and get_env_wide returns before making any
  // system call.
  EXPECT_EQ(get_env_wide(""), L"");
  EXPECT_EQ(get_env_utf8(nullptr, "fallback"), "fallback");
  EXPECT_EQ(get_env_utf8(nullptr, nullptr), "");
}

TEST(GetEnv, ReadsTheLongestValueWindowsAllows) {
  // 32,767 characters with the terminator. (Wine cuts a longer value to this size on reading.)
  const std::string value(32766, 'v');
  const ScopedEnv env(kVariable, value);
  const std::string read = get_env_utf8(kVariable, "");
  EXPECT_EQ(read.size(), value.size());
  EXPECT_TRUE(read == value);
}

// For each variable, an empty optional means unset and "" means set but empty. expand_home tells
// these apart only for the HOMEDRIVE/HOMEPATH pair.
struct ExpandHomeCase {
  std::optional<std::string> user_profile;
  std::optional<std::string> home_drive;
  std::optional<std::string> home_path;
  std::string input;
  std::wstring expected;
};

class ExpandHome : public ::testing::TestWithParam<ExpandHomeCase> {};

TEST_P(ExpandHome, ReplacesALeadingTildeByTheHomeDirectory) {
  const ExpandHomeCase& c = GetParam();
  const ScopedEnv user_profile("USERPROFILE", c.user_profile);
  const ScopedEnv home_drive("HOMEDRIVE", c.home_drive);
  const ScopedEnv home_path("HOMEPATH", c.home_path);
  EXPECT_EQ(expand_home(c.input), c.expected);
}

// Traces: "  ~  " is trimmed to "~", and USERPROFILE wins over the pair. USERPROFILE "" reads as
// empty, so "C:" + "\\Home" is used. HOMEDRIVE alone leaves home empty, which gives "/x".
// HOMEDRIVE "" together with HOMEPATH counts as a set pair and gives "\\Home/x". "~x" is not
// home-relative and comes back trimmed but otherwise unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    ExpandHome,
    ::testing::Values(ExpandHomeCase{"D:\\Home", "C:", "\\Other", "  ~  ", L"D:\\Home"},
                      ExpandHomeCase{"D:\\Home", {}, {}, "~/Downloads", L"D:\\Home/Downloads"},
                      ExpandHomeCase{"D:\\Home", {}, {}, "~\\a\\b.txt", L"D:\\Home\\a\\b.txt"},
                      ExpandHomeCase{
                          "D:\\\xE7\x94\xA8\xE6\x88\xB7", {}, {}, "~\\x", L"D:\\\x7528\x6237\\x"},
                      ExpandHomeCase{"", "C:", "\\Home", "~", L"C:\\Home"},
                      ExpandHomeCase{{}, "C:", "\\Home", "~/x", L"C:\\Home/x"},
                      ExpandHomeCase{{}, {}, {}, "~/x", L"/x"},
                      // The pair counts only when both are set, either possibly empty.
                      ExpandHomeCase{{}, "C:", {}, "~/x", L"/x"},
                      ExpandHomeCase{{}, {}, "\\Home", "~", L""},
                      ExpandHomeCase{{}, "", "\\Home", "~/x", L"\\Home/x"},
                      ExpandHomeCase{{}, {}, {}, "~", L""},
                      ExpandHomeCase{"D:\\Home", {}, {}, "~x", L"~x"},
                      ExpandHomeCase{"D:\\Home", {}, {}, "~x\\y", L"~x\\y"},
                      ExpandHomeCase{"D:\\Home", {}, {}, "C:\\data ", L"C:\\data"},
                      ExpandHomeCase{"D:\\Home", {}, {}, "", L""},
                      ExpandHomeCase{"D:\\Home", {}, {}, "a\\~", L"a\\~"}));

// Runs `command_line` (with `program` as the image) and returns the NUL-separated pieces that
// args_echo writes to standard output.
std::vector<std::string> echo_arguments(const fs::path& program, const std::wstring& command_line) {
  // The pipe is created inheritable so the child can receive the write end as its stdout. The read
  // end is made non-inheritable next, so the child gets only the write end.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_raw = nullptr;
  HANDLE write_raw = nullptr;
  if (!CreatePipe(&read_raw, &write_raw, &inherit, 0)) {
    ADD_FAILURE() << "CreatePipe failed: " << GetLastError();
    return {};
  }
  const UniqueHandle read_end(read_raw);
  UniqueHandle write_end(write_raw);
  SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  // STARTF_USESTDHANDLES takes all three handles, so stdin and stderr are passed on from this
  // process.
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = write_end.get();
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  // CreateProcessW may write into the command-line buffer, so it gets a mutable copy.
  std::wstring mutable_command_line = command_line;
  // The image is named explicitly, so the first token of the command line matters only as the
  // argv[0] that args_echo echoes back. TRUE passes the inheritable write end to the child.
  if (!CreateProcessW(program.wstring().c_str(),
                      mutable_command_line.data(),
                      nullptr,
                      nullptr,
                      TRUE,
                      CREATE_NO_WINDOW,
                      nullptr,
                      nullptr,
                      &startup,
                      &info)) {
    ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
    return {};
  }
  const UniqueHandle process(info.hProcess);
  const UniqueHandle thread(info.hThread);
  // Our copy of the write end must go, or ReadFile would never see the end of the pipe.
  write_end.reset();

  std::string output;
  char buffer[4096];
  DWORD got = 0;
  // The loop reads until ReadFile fails or returns 0 bytes, which happens once the child has
  // exited and the last write end is closed. Draining before the wait keeps the child from
  // blocking on a full pipe.
  while (ReadFile(read_end.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
    output.append(buffer, got);
  }
  WaitForSingleObject(process.get(), INFINITE);
  // Starts at 1 so that a failed GetExitCodeProcess shows up as a failure.
  DWORD exit_code = 1;
  GetExitCodeProcess(process.get(), &exit_code);
  EXPECT_EQ(exit_code, 0u);

  std::vector<std::string> arguments;
  // Each NUL ends one piece: "a\0\0b\0" gives "a", "" and "b", and start ends at 5, the output
  // size. Bytes after the last NUL are not returned, and the check below reports them.
  std::size_t start = 0;
  for (std::size_t nul = output.find('\0'); nul != std::string::npos;
       nul = output.find('\0', start)) {
    arguments.push_back(output.substr(start, nul - start));
    start = nul + 1;
  }
  EXPECT_EQ(start, output.size()) << "output does not end with a NUL";
  return arguments;
}

TEST(GetUtf8Arguments, SplitsTheOwnCommandLine) {
  const std::vector<std::string> arguments = get_utf8_arguments();
  ASSERT_FALSE(arguments.empty());
  // The runner's own argv[0] is lowercased before the search, so the image name matches whatever
  // its case.
  EXPECT_NE(ascii_lower(arguments[0]).find("core_tests"), std::string::npos) << arguments[0];
}

TEST(GetUtf8Arguments, SplitsRealCommandLinesByTheWindowsRules) {
  // A copy in a folder whose name has a blank and Chinese characters, so that the program path
  // itself needs quoting and conversion.
  const ScopedTempDir temp;
  // The blank in the folder name forces the program path to be quoted on the command line, and the
  // non-ASCII characters force a real conversion.
  const fs::path folder = temp.path() / L"echo \x4E2D\x6587";
  fs::create_directory(folder);
  const fs::path program = folder / L"args_echo.exe";
  fs::copy_file(fs::path(own_exe_dir()) / L"args_echo.exe", program);
  const std::wstring quoted_program = L"\"" + program.wstring() + L"\"";
  const std::string program_utf8 = wide_to_utf8(program.wstring());

  struct Case {
    std::wstring tail;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {L"", {}},
      {L"plain \"with blank\" \"\" \x4E2D\x6587 \x00E9",
       {"plain", "with blank", "", "\xE4\xB8\xAD\xE6\x96\x87", "\xC3\xA9"}},
      // Backslashes are literal unless they precede a quote: 2n+1 of them give n and a quote,
      // 2n give n and the quote delimits.
      {L"back\\slash \"quote\\\"inside\" a\\\\\\\"b \"trail\\\\\" \\\\server\\share",
       {"back\\slash", "quote\"inside", "a\\\"b", "trail\\", "\\\\server\\share"}},
      {L"  \t spaced \t  out\t", {"spaced", "out"}},
      {L"\"C:\\Program Files\\x y\\in.txt\" --input=\"a b\"",
       {"C:\\Program Files\\x y\\in.txt", "--input=a b"}},
  };
  for (const Case& c : cases) {
    // An empty tail adds no blank, so that case expects only argv[0], which is the unquoted
    // program path.
    const std::wstring command_line = quoted_program + (c.tail.empty() ? L"" : L" " + c.tail);
    std::vector<std::string> expected = {program_utf8};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(echo_arguments(program, command_line), expected)
        << "command line: " << wide_to_utf8(command_line);
  }
}

TEST(OwnExePath, IsTheCanonicalPathOfThisTestProgram) {
  const std::wstring path = own_exe_path();
  const fs::path as_path(path);
  EXPECT_TRUE(as_path.is_absolute()) << wide_to_utf8(path);
  EXPECT_TRUE(fs::is_regular_file(as_path));
  EXPECT_EQ(ascii_lower(wide_to_utf8(as_path.filename().wstring())), "core_tests.exe");
  // own_exe_path returns a final path, so it must equal fs::canonical exactly. The module file
  // name only has to refer to the same file, because its spelling may differ.
  EXPECT_EQ(path, fs::canonical(as_path).wstring());

  std::vector<wchar_t> module(32768);
  const DWORD length =
      GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size()));
  ASSERT_GT(length, 0u);
  EXPECT_TRUE(fs::equivalent(as_path, fs::path(std::wstring(module.data(), length))));

  EXPECT_EQ(own_exe_dir(), as_path.parent_path().wstring());
}

// Changes the current directory for a scope.
class ScopedCurrentDirectory {
 public:
  // previous_ is taken in the initializer list, before the change, so the destructor can restore
  // it.
  explicit ScopedCurrentDirectory(const fs::path& directory) : previous_(fs::current_path()) {
    fs::current_path(directory);
  }
  ~ScopedCurrentDirectory() { fs::current_path(previous_); }
  ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
  ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;

 private:
  fs::path previous_;
};

TEST(AbsolutePath, ResolvesTheExistingLeadingPartAndKeepsTheRest) {
  const ScopedTempDir temp;
  fs::create_directory(temp.path() / L"data");
  // absolute_path returns final paths, so the expectations are built from the canonical root
  // rather than from temp.path() as given.
  const std::wstring root = fs::canonical(temp.path()).wstring();
  const ScopedCurrentDirectory cd(temp.path());

  // "data" is the longest part that exists: it resolves to root\data, and in.txt is appended as
  // written.
  EXPECT_EQ(absolute_path(L"data\\in.txt"), root + L"\\data\\in.txt");
  EXPECT_EQ(absolute_path(L"data"), root + L"\\data");
  EXPECT_EQ(absolute_path(L"data\\..\\data\\.\\in.txt"), root + L"\\data\\in.txt");
  // Normalisation happens first: data\x\..\y.txt becomes data\y.txt, so the missing "x" is never
  // looked up.
  EXPECT_EQ(absolute_path(root + L"\\data\\x\\..\\y.txt"), root + L"\\data\\y.txt");
  // Nothing of a relative path exists: it stays relative, only normalised lexically.
  EXPECT_EQ(absolute_path(L"nodata\\in.txt"), L"nodata\\in.txt");
  EXPECT_EQ(absolute_path(L""), L"");
}

// The uniqueness key is the ASCII-lowercased UTF-8 form of each final path, so spellings that
// resolve to the same directory are added only once.
TEST(AddUniqueDirectory, AddsCanonicalExistingDirectoriesOnce) {
  const ScopedTempDir temp;
  fs::create_directory(temp.path() / L"Tools");
  fs::create_directory(temp.path() / L"\x5DE5\x5177");
  std::ofstream(temp.path() / L"file.txt") << "x";
  const std::wstring root = fs::canonical(temp.path()).wstring();

  std::vector<std::wstring> dirs;
  add_unique_directory(dirs, root + L"\\Tools");
  ASSERT_EQ(dirs, std::vector<std::wstring>{root + L"\\Tools"});

  // Same directory in other spellings: letter case, trailing separator, dot segments.
  add_unique_directory(dirs, root + L"\\tools\\");
  // Only ASCII letters change under ascii_lower, so the root keeps any non-ASCII characters and
  // still names the same directory.
  add_unique_directory(dirs, utf8_to_wide(ascii_lower(wide_to_utf8(root))) + L"\\TOOLS");
  add_unique_directory(dirs, root + L"\\Tools\\..\\Tools\\.");
  // Not directories: a file, a missing path, the empty path.
  add_unique_directory(dirs, root + L"\\file.txt");
  add_unique_directory(dirs, root + L"\\missing");
  add_unique_directory(dirs, L"");
  EXPECT_EQ(dirs, std::vector<std::wstring>{root + L"\\Tools"});

  // A different directory is appended in order, in its canonical form.
  add_unique_directory(dirs, root + L"\\Tools\\..\\\x5DE5\x5177");
  EXPECT_EQ(dirs, (std::vector<std::wstring>{root + L"\\Tools", root + L"\\\x5DE5\x5177"}));
}

}  // namespace
}  // namespace mml
