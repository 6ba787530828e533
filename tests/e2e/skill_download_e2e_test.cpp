// quorlin_skill download against the local HTTPS release service (tests/https). The program is
// a test build of the skill program that takes the local service as the vendor's
// (quorlin_skill_local_release, linked with mml_release_urls_local), put into a copy of the
// skill package in place of the shipped one; everything else is as shipped. Each run happens on
// a private machine (home, LOCALAPPDATA, TEMP and the working folder are the test's own).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/files.h"
#include "core/json.h"
#include "core/text.h"
#include "tests/e2e/program_run.h"
#include "tests/https/local_release_service.h"
#include "tests/support/temp_dir.h"

namespace mml {
namespace {

namespace fs = std::filesystem;

std::string utf8(const fs::path& path) {
  return wide_to_utf8(path.native());
}

class SkillDownloadE2e : public testing::Test {
 protected:
  // Members are built before this body runs, so `temp_` already exists here. The package copy must
  // come before the program copy, since it creates the "scripts" folder that the local-release
  // build replaces. `test::reset()` runs last, so each case starts with the local service freshly
  // reset.
  SkillDownloadE2e() {
    for (const char* dir : {"home", "local", "temp", "cwd", "scratch"}) {
      fs::create_directories(root() / dir);
    }
    const fs::path here(own_exe_dir());
    // `lexically_normal` folds the relative package path, which is taken from this binary's
    // folder, into one plain path before the recursive copy.
    fs::copy((here / QUORLIN_SKILL_PACKAGE_DIR).lexically_normal(),
             package(),
             fs::copy_options::recursive);
    // `overwrite_existing` is required: the recursive copy has already put the shipped program at
    // this path, and `copy_file` would otherwise throw on the existing file.
    fs::copy_file(here / L"local_release" / L"quorlin_skill.exe",
                  package() / L"scripts" / L"quorlin_skill.exe",
                  fs::copy_options::overwrite_existing);
    test::reset();
  }

  const fs::path& root() const { return temp_.path(); }
  fs::path package() const { return root() / L"quorlin-veltane"; }

  // The run sees a private home, LOCALAPPDATA and temp folder, starts in "cwd" and is handed
  // "scratch". TMP and TEMP are both set because Windows looks at TMP first when it picks a temp
  // folder.
  test::ProgramRun run(const std::vector<std::string>& args) {
    auto dir = [this](const char* name) { return utf8(root() / name); };
    const test::EnvChanges env = {
        {"USERPROFILE", dir("home")},
        {"LOCALAPPDATA", dir("local")},
        {"TEMP", dir("temp")},
        {"TMP", dir("temp")},
    };
    // The program is started from the package copy, so it is the local-release build that runs.
    return test::run_program((package() / L"scripts" / L"quorlin_skill.exe").native(),
                             args,
                             env,
                             (root() / "cwd").native(),
                             (root() / "scratch").native());
  }

  // The printed object; standard error stays empty and the output is one indented object.
  static JsonValue printed(const test::ProgramRun& r) {
    EXPECT_EQ(r.err, "");
    const JsonValue result = parse_json(r.out);
    // Comparing the text with a fresh pretty dump of the parsed value shows that the output has
    // exactly that indented layout and ends in a single line feed.
    EXPECT_EQ(r.out, result.dump_pretty() + "\n");
    return result;
  }

  // Serves `body` as the newest release 2.1.10 under `name`; `sha256` overrides its digest.
  test::ServedBody serve_release(const std::string& body,
                                 const std::string& name = "Quorlin_V2.1.10.exe",
                                 const std::optional<std::string>& sha256 = std::nullopt) {
    // The served file's URL and digest come back in `served`, and the manifest entry is built from
    // them.
    const test::ServedBody served = test::serve_text("/files/" + name, body);
    JsonValue exe = JsonValue::make_object();
    exe.set("download_url", served.url);
    // With a `sha256` given, the manifest lists a digest that need not match the served bytes, as
    // the failed-check case needs.
    exe.set("sha256", sha256.value_or(served.sha256));
    exe.set("version", "2.1.10");
    exe.set("available", true);
    test::serve_manifest(exe);
    return served;
  }

 private:
  // `ScopedTempDir` owns the private machine for the fixture's lifetime; every folder of a case
  // lives under it.
  test::ScopedTempDir temp_;
};

// Two bytes of "MZ" plus 4096 'q' give 4098 bytes, which is the "bytes" value the stored case
// expects.
const std::string kBody = "MZ" + std::string(4096, 'q');

// Returns the two URL members as they appear inside a dumped result, including the trailing comma.
// In sorted key order they sit between "code" and "message".
std::string local_urls() {
  return R"("download_page_url":")" + test::local_url("/product/Quorlin/download")
         + R"(","manifest_url":")" + test::local_url("/api/products/Quorlin/download-manifest")
         + R"(",)";
}

TEST_F(SkillDownloadE2e, WithoutConsentNothingIsRequested) {
  // The release is served, so a request would succeed. The reset afterwards leaves the request log
  // empty, so an empty log at the end shows the program asked for nothing.
  serve_release(kBody);
  test::reset();
  const test::ProgramRun r = run({"download", "--destination", utf8(root() / L"dl")});
  EXPECT_EQ(printed(r).dump(),
            R"({"code":"download_consent_required","message":"下载前必须获得用户明确授权。",)"
            R"("ok":false})");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(test::request_log().dump(), "[]");
  EXPECT_FALSE(fs::exists(root() / L"dl"));
}

TEST_F(SkillDownloadE2e, WithConsentTheVerifiedProgramIsStored) {
  const test::ServedBody served = serve_release(kBody);
  // The destination has a non-ASCII folder and two levels that do not exist yet; the stored file
  // proves that both are created and that UTF-8 arguments reach the program intact.
  const fs::path destination = root() / L"下载" / L"dl";
  const test::ProgramRun r =
      run({"download", "--consent", "--destination", utf8(destination), "--model-name", "m"});
  // `exe_path` is a sensitive member and stays out of the output.
  EXPECT_EQ(printed(r).dump(),
            R"({"bytes":4098,"code":"downloaded","manifest_url":")"
                + test::local_url("/api/products/Quorlin/download-manifest")
                + R"(","ok":true,"sha256":")" + served.sha256 + R"(","version":"2.1.10"})");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(read_file((destination / L"Quorlin_V2.1.10.exe").native()), kBody);
}

TEST_F(SkillDownloadE2e, WithoutDestinationTheHomeDownloadsFolderIsUsed) {
  serve_release(kBody);
  // Without `--destination` the file goes to the Downloads folder under USERPROFILE, which here is
  // the private "home".
  const test::ProgramRun r = run({"download", "--consent"});
  EXPECT_EQ(printed(r).get_string("code", ""), "downloaded") << r.out;
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(read_file((root() / L"home" / L"Downloads" / L"Quorlin_V2.1.10.exe").native()), kBody);
}

TEST_F(SkillDownloadE2e, NothingOfferedAsksForAManualDownload) {
  JsonValue exe = JsonValue::make_object();
  // An entry with `available` false and no URL or digest is what the program must answer with a
  // manual-download result.
  exe.set("available", false);
  test::serve_manifest(exe);
  const test::ProgramRun r = run({"download", "--consent"});
  EXPECT_EQ(
      printed(r).dump(),
      R"({"code":"manual_download_required",)" + local_urls()
          + R"("message":"官网当前未发布可由 Skill 下载的 EXE，请在官网下载页核实。","ok":false})");
  EXPECT_EQ(r.exit_code, 2);
}

TEST_F(SkillDownloadE2e, AFailedCheckBecomesDownloadFailed) {
  // Sixty-four 'a' characters have the length of a SHA-256 hex digest but cannot match the served
  // body, so only the comparison itself fails.
  const std::string wrong(64, 'a');
  const test::ServedBody served = serve_release(kBody, "Quorlin_V2.1.10.exe", wrong);
  const fs::path destination = root() / L"dl";
  const test::ProgramRun r = run({"download", "--consent", "--destination", utf8(destination)});
  EXPECT_EQ(printed(r).dump(),
            R"({"code":"download_failed",)" + local_urls()
                + R"("message":"下载文件的 SHA-256 与官网清单不一致（实际 )" + served.sha256
                + R"(）。","ok":false})");
  EXPECT_EQ(r.exit_code, 2);
  // A file that fails the check is not left at the destination.
  EXPECT_FALSE(fs::exists(destination / L"Quorlin_V2.1.10.exe"));
}

}  // namespace
}  // namespace mml
