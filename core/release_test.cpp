// The pure rules of the release download: the address rule, the manifest checks and the reading
// of the release entry. The requests themselves are tested against the local HTTPS server
// (core/release_win32_test.cpp).

#include "core/release.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/support/thrown.h"

namespace mml {
namespace {

using test::message_of;

TEST(DownloadUrlRule, HostMustBeTheDomainOrASubdomain) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://veltane.com/a.exe", true},
      {"HTTPS://VELTANE.COM/a.exe", true},
      {"https://veltane.com:443/a.exe", true},
      {"https://dl.veltane.com/a.exe", true},
      {"https://a.b.veltane.com/a.exe", true},
      {"https://veltane.com", true},
      {"https://veltane.com?x#y", true},
      {"http://veltane.com/a.exe", false},
      {"ftp://veltane.com/a.exe", false},
      {"https://evilveltane.com/a.exe", false},
      {"https://veltane.com:/a.exe", false},
      {"https://veltane.com:44x/a.exe", false},
      {"https://veltane.com.evil.example/a.exe", false},
      {"https://veltane.com@evil.example/a.exe", false},
      {"https://.veltane.com/a.exe", true},
      {"veltane.com/a.exe", false},
      {"ht", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_download_url_on_domain(c.url, "veltane.com"), c.allowed) << c.url;
  }
}

// WinHTTP is handed the address only up to its first NUL and splits the rest by rules of its
// own, so a control byte anywhere refuses the address, even where the host read from the text
// would pass. Each place also passes with the byte left out, so the byte alone decides.
TEST(DownloadUrlRule, ControlBytesRefuseTheAddress) {
  struct Place {
    const char* name;
    const char* before;
    const char* after;
  };
  const Place places[] = {
      {"Host", "https://evil.example", ".veltane.com/dl/Quorlin_V1.5.0.exe"},
      {"HostStart", "https://", "dl.veltane.com/dl/Quorlin_V1.5.0.exe"},
      {"Port", "https://evil.example:443", ".veltane.com/dl/Quorlin_V1.5.0.exe"},
      {"PortDigits", "https://dl.veltane.com:4", "43/dl/Quorlin_V1.5.0.exe"},
      {"Path", "https://veltane.com/dl", "/Quorlin_V1.5.0.exe"},
      {"Query", "https://veltane.com/dl/Quorlin_V1.5.0.exe?a=", "b"},
  };
  const char bytes[] = {'\0', '\t', '\r', '\n', '\x7f', '\x01', '\x1f'};
  for (const Place& place : places) {
    const std::string clean = std::string(place.before) + place.after;
    EXPECT_TRUE(is_download_url_on_domain(clean, "veltane.com")) << place.name;
    for (const char byte : bytes) {
      const std::string url = std::string(place.before) + byte + place.after;
      EXPECT_FALSE(is_download_url_on_domain(url, "veltane.com"))
          << place.name << " byte " << static_cast<int>(static_cast<unsigned char>(byte));
    }
  }
  // Only the control bytes: a blank and UTF-8 text in the path leave the host rule to decide.
  EXPECT_TRUE(is_download_url_on_domain("https://veltane.com/dl/a b.exe", "veltane.com"));
  EXPECT_TRUE(is_download_url_on_domain("https://veltane.com/dl/版本.exe", "veltane.com"));
}

TEST(ManifestResponse, ChecksSizeStatusAndFormatInThatOrder) {
  HttpResponse response{200, R"({"manifest_version":"1.0","x":1})", false};
  EXPECT_EQ(manifest_from_response(response).get("x").int_value, 1);
  response.over_limit = true;
  response.status = 404;
  EXPECT_EQ(message_of([&] { manifest_from_response(response); }),
            "官网下载清单超过 1 MB 安全上限。");
  response.over_limit = false;
  EXPECT_EQ(message_of([&] { manifest_from_response(response); }),
            "官网下载清单请求失败（HTTP 404）。");
  response.status = 200;
  response.body = R"({"manifest_version":true})";
  EXPECT_EQ(message_of([&] { manifest_from_response(response); }), "官网下载清单格式无效。");
}

TEST(ReleaseEntry, ReadsTextTrimmedAndLowerCased) {
  const JsonValue manifest = parse_json(
      R"({"exe":{"download_url":" https://veltane.com/A.zip ","sha256":" ABC ","version":7,)"
      R"("filename":true,"package_type":" Standalone_ZIP ","launch_relative_path":" a\\b.exe ",)"
      R"("available":2}})");
  const ReleaseEntry entry = read_release_entry(manifest);
  EXPECT_EQ(entry.download_url, "https://veltane.com/A.zip");
  EXPECT_EQ(entry.sha256, "abc");
  EXPECT_EQ(entry.version, "7");
  EXPECT_EQ(entry.filename, "True");
  EXPECT_TRUE(entry.is_zip());
  EXPECT_EQ(entry.launch_relative_path, "a\\b.exe");
  EXPECT_TRUE(entry.available);
  const ReleaseEntry empty = read_release_entry(parse_json(R"({"exe":[1]})"));
  EXPECT_EQ(empty.package_type, "exe");
  EXPECT_FALSE(empty.available);
}

TEST(ReleaseEntry, FileNameFromTheAddressKeepsItsCase) {
  ReleaseEntry entry;
  entry.download_url = "https://veltane.com/dl/Quorlin_V2.0.0.EXE";
  EXPECT_EQ(release_file_name(entry), "Quorlin_V2.0.0.EXE");
  entry.download_url = "https://veltane.com/dl/";
  EXPECT_EQ(message_of([&] { release_file_name(entry); }),
            "官网下载清单中的软件地址或封装类型无效。");
}

}  // namespace
}  // namespace mml
