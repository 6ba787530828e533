/*
 * Finds the programs under test beside this binary and gives each test a private TMP and TEMP
 * folder. A global gtest environment puts this process into a kill-on-close job before any test
 * runs, and every process started afterwards lands in that job. started_process_ids lists the
 * job's other members. end_started_processes and running_started_programs are built on that list,
 * and no_started_program_remains polls running_started_programs until a given name is gone. If the
 * job cannot be set up, g_job stays null, the lists come back empty, and
 * no_started_program_remains returns true at once.
 */
#include "tests/e2e/e2e_support.h"

#include <windows.h>

#include <vector>

#include <gtest/gtest.h>

#include "core/text.h"
#include "core/win32/handle.h"

namespace mml::e2e {

namespace {

namespace fs = std::filesystem;

// `relative` to this binary's folder: the build copies the programs beside it.
fs::path beside_test(const fs::path& relative) {
  // Normalising collapses any "." and ".." parts of `relative` against the binary's folder.
  return (fs::path(own_exe_dir()) / relative).lexically_normal();
}

// g_job stays null until SetUp succeeds. It is never closed here: its handle closes when the
// process exits.
HANDLE g_job = nullptr;

// The job takes this process and, by inheritance, everything it starts. A bridge child ended at
// its caller's limit leaves the parser program running (it was started by the bridge, not by the
// test): the job is the one handle on it. Its last handle closes when this process exits, and
// JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE then ends what is left.
class EndProcessesOnExit : public testing::Environment {
 public:
  void SetUp() override {
    // When gtest runs the environment's SetUp again, for example on repeated runs, the existing
    // job is kept.
    if (g_job != nullptr) {
      return;
    }
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    // If any of the three steps fails, the test reports a failure and g_job stays null.
    if (job == nullptr
        || !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)
        || !AssignProcessToJobObject(job, GetCurrentProcess())) {
      ADD_FAILURE() << "cannot put the test process into a job object: " << GetLastError();
      return;
    }
    g_job = job;
  }
};

// gtest takes ownership of the environment. Registering it during static initialisation means it
// is set up before the first test.
[[maybe_unused]] testing::Environment* const kEndProcessesOnExit =
    testing::AddGlobalTestEnvironment(new EndProcessesOnExit);

}  // namespace

fs::path server_exe() {
  return beside_test(L"Quorlin_MCP_Server_V2.1.10.exe");
}

fs::path standin_exe() {
  return beside_test(L"Quorlin.exe");
}

fs::path standin_old_exe() {
  return beside_test(L"Quorlin_old.exe");
}

fs::path mml_samples_dir() {
  return beside_test(QUORLIN_E2E_MML_DIR);
}

test::EnvChanges private_machine_env(const fs::path& root) {
  auto dir = [&root](const char* name) { return wide_to_utf8((root / name).native()); };
  return {
      {"USERPROFILE", dir("home")},
      {"LOCALAPPDATA", dir("local")},
      {"ProgramFiles", dir("pf")},
      {"ProgramFiles(x86)", dir("pf86")},
      {"TEMP", dir("temp")},
      {"TMP", dir("temp")},
  };
}

// dir_ is declared before tmp_ and temp_, so the folder exists before the variables point at it.
// Because members are destroyed in reverse order, the variables are restored before the folder is
// removed.
PrivateTemp::PrivateTemp()
    : tmp_("TMP", wide_to_utf8(dir_.path().wstring())),
      temp_("TEMP", wide_to_utf8(dir_.path().wstring())) {}

std::vector<std::string> PrivateTemp::bridge_work_dirs() const {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir_.path())) {
    const std::string name = wide_to_utf8(entry.path().filename().wstring());
    // Only the folder's direct entries are checked, in the order the directory iterator yields
    // them.
    if (name.starts_with("quorlin-veltane-")) {
      names.push_back(name);
    }
  }
  return names;
}

fs::path copy_program(const fs::path& program, const fs::path& folder, const std::wstring& name) {
  fs::create_directories(folder);
  const fs::path copy = folder / name;
  // Overwriting lets a test copy to the same name again without failing.
  fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
  return copy;
}

// The ids of the processes in the job other than this one.
std::vector<DWORD> started_process_ids() {
  std::vector<DWORD> ids;
  if (g_job == nullptr) {
    return ids;
  }
  // Room for far more processes than any test starts at once.
  constexpr DWORD kMaxIds = 1024;
  // The structure already has room for one id, and the buffer adds room for 1024 more.
  std::vector<char> buffer(sizeof(JOBOBJECT_BASIC_PROCESS_ID_LIST) + kMaxIds * sizeof(ULONG_PTR));
  auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buffer.data());
  if (!QueryInformationJobObject(
          g_job, JobObjectBasicProcessIdList, list, static_cast<DWORD>(buffer.size()), nullptr)) {
    // If the query fails, an empty list comes back, the same as when there is no job.
    return ids;
  }
  for (DWORD i = 0; i < list->NumberOfProcessIdsInList; ++i) {
    const DWORD id = static_cast<DWORD>(list->ProcessIdList[i]);
    // This process is itself in the job, so it is left out.
    if (id != GetCurrentProcessId()) {
      ids.push_back(id);
    }
  }
  return ids;
}

void end_started_processes() {
  for (DWORD id : started_process_ids()) {
    const UniqueHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
    if (process.valid()) {
      // Each process is ended with exit code 1, and the code waits up to 5000 ms for it to finish
      // before going on to the next.
      TerminateProcess(process.get(), 1);
      WaitForSingleObject(process.get(), 5000);
    }
  }
}

std::vector<std::wstring> running_started_programs() {
  std::vector<std::wstring> names;
  for (DWORD id : started_process_ids()) {
    const UniqueHandle process(
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, id));
    // A process that cannot be opened, or whose handle is already signalled because it has ended,
    // is skipped.
    if (!process.valid() || WaitForSingleObject(process.get(), 0) != WAIT_TIMEOUT) {
      continue;
    }
    std::vector<wchar_t> image(32768);
    DWORD size = static_cast<DWORD>(image.size());
    if (QueryFullProcessImageNameW(process.get(), 0, image.data(), &size)) {
      // On success, `size` holds the number of characters written, and only the file name part of
      // the image path is kept.
      names.push_back(fs::path(std::wstring(image.data(), size)).filename().wstring());
    }
  }
  return names;
}

bool no_started_program_remains(const std::wstring& file_name, unsigned timeout_ms) {
  const std::string wanted = ascii_lower(wide_to_utf8(file_name));
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    bool found = false;
    for (const std::wstring& name : running_started_programs()) {
      // Both names are lowercased as ASCII before comparing, so "QUORLIN.EXE" matches
      // "Quorlin.exe".
      found = found || ascii_lower(wide_to_utf8(name)) == wanted;
    }
    if (!found) {
      return true;
    }
    // The list is always checked at least once, even with a timeout of 0, and after that every 100
    // ms.
    if (GetTickCount64() - start >= timeout_ms) {
      return false;
    }
    Sleep(100);
  }
}

ExclusiveOpen::ExclusiveOpen(const fs::path& path)
    : handle_(CreateFileW(
        path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}

}  // namespace mml::e2e
