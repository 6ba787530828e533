/*
 * Checks the platform-independent rules of parser resolution with table-driven cases: portable and
 * setup name detection, own-directory candidate names, the exact JSON text of the three error
 * objects, the own-directory order, and the model name with its byte cuts. Each row runs under
 * SCOPED_TRACE, so a failure names its case.
 */
#include "mcp_server/parser_resolution.h"

#include <cstdint>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "core/json.h"
#include "mcp_server/server_state.h"

namespace mml {
namespace {

// The marker may stand anywhere in the name, not only before the extension. A hyphen in place of
// the underscore, a shortened marker, or no underscore at all does not match.
TEST(ParserResolution, PortableOrSetupFileNames) {
  const struct {
    const char* name;
    bool portable;
  } kCases[] = {
      {"Quorlin_V2.0.0_免安装.exe", true},
      {"Quorlin_V2.1.10_setup.exe", true},
      {"Quorlin_V2.1.10_SETUP.exe", true},
      {"Quorlin_Setup_V2.1.10.exe", true},
      {"quorlin_免安装", true},
      {"Quorlin_V2.1.10-setup.exe", false},
      {"Quorlin_V2.1.10-免安装.exe", false},
      {"Quorlin_V2.1.10_免安.exe", false},
      {"Quorlin_V2.1.10setup.exe", false},
      {"Quorlin.exe", false},
      // Only A-Z are lower-cased: a full-width "Ｓ" is another character.
      {"Quorlin_Ｓetup.exe", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_portable_or_setup_file_name(c.name), c.portable);
  }
}

// Anything after "Quorlin_V" passes, even an empty or non-numeric version. A name such as
// "Quorlin_MCP_Server_V..." fails because it does not start with the prefix.
TEST(ParserResolution, OwnDirectoryCandidateNames) {
  const struct {
    const char* name;
    bool candidate;
  } kCases[] = {
      {"Quorlin_V1.5.0.exe", true},
      {"Quorlin_V.exe", true},
      {"Quorlin_V1.4.2-x64.exe", true},
      {"Quorlin_Vnightly.exe", true},
      {"Quorlin.exe", false},
      {"quorlin_V1.5.0.exe", false},
      {"Quorlin_v1.5.0.exe", false},
      {"Quorlin_V1.5.0.EXE", false},
      {"Quorlin_V1.5.0.exe.bak", false},
      {"Quorlin_V1.5.0_setup.exe", false},
      {"Quorlin_V1.5.0_免安装.exe", false},
      {"Quorlin_MCP_Server_V2.1.10.exe", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_own_directory_candidate_name(c.name), c.candidate);
  }
}

// dump() writes members in sorted key order, as these texts show, so each text pins the whole
// object. The upgrade text also pins what min_parser_version formats to.
TEST(ParserResolution, ErrorObjects) {
  EXPECT_EQ(portable_build_error().dump(),
            R"({"code":"portable_sfx_integration_unsupported",)"
            R"("download_page_url":"https://www.veltane.com/product/Quorlin/download",)"
            R"("message":"绿色免安装 SFX 仅支持人工双击，不支持 Skill/MCP。请安装正式安装版，)"
            R"(或下载 Windows x64 独立包并解压后使用。","ok":false})");
  EXPECT_EQ(upgrade_required_error("C:\\Tools\\Quorlin.exe").dump(),
            R"({"code":"software_upgrade_required",)"
            R"("download_page_url":"https://www.veltane.com/product/Quorlin/download",)"
            R"("found_exe":"C:\\Tools\\Quorlin.exe",)"
            R"("manifest_url":"https://www.veltane.com/api/products/Quorlin/download-manifest",)"
            R"("message":"本机 EXE 版本低于 1.3.8，必须下载最新版后才能调用。","ok":false})");
  EXPECT_EQ(software_not_found_error().dump(),
            R"({"code":"software_not_found",)"
            R"("download_page_url":"https://www.veltane.com/product/Quorlin/download",)"
            R"("manifest_url":"https://www.veltane.com/api/products/Quorlin/download-manifest",)"
            R"("message":"本机未找到 Quorlin EXE。下载前需要用户在本机确认。","ok":false})");
}

// Builds a candidate with only the fields the order reads. path stays empty because
// own_directory_candidate_before never looks at it.
OwnDirectoryCandidate candidate(const std::string& path,
                                VersionParts version,
                                std::int64_t last_write) {
  OwnDirectoryCandidate c;
  c.path_utf8 = path;
  c.version = std::move(version);
  c.last_write = last_write;
  return c;
}

// Each row checks that the order is strict: first goes before second, second does not go before
// first, and no candidate goes before itself.
TEST(ParserResolution, OwnDirectoryOrder) {
  const struct {
    const char* what;
    OwnDirectoryCandidate first;
    OwnDirectoryCandidate second;
  } kCases[] = {
      {"higher version", candidate("b", {1, 5, 0}, 1), candidate("a", {1, 4, 0}, 9)},
      {"four parts over three", candidate("b", {1, 5, 0, 0}, 1), candidate("a", {1, 5, 0}, 9)},
      {"any version over none", candidate("b", {1, 0, 0}, 1), candidate("a", {}, 9)},
      {"written later", candidate("b", {1, 5, 0}, 9), candidate("a", {1, 5, 0}, 1)},
      {"readable time over unreadable",
       candidate("b", {1, 5, 0}, -5),
       candidate("a", {1, 5, 0}, kUnknownWriteTime)},
      {"smaller path text", candidate("Quorlin_V.exe", {}, 1), candidate("Quorlin_Vb.exe", {}, 1)},
      {"bytes unsigned",
       candidate("Quorlin_Vz.exe", {}, 1),
       candidate("Quorlin_V\xc3\xa9.exe", {}, 1)},
  };
  // The last row passes only if bytes compare as unsigned. 0xC3 is above 'z' as unsigned char, but
  // it would be negative as signed char and sort first.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(own_directory_candidate_before(c.first, c.second));
    EXPECT_FALSE(own_directory_candidate_before(c.second, c.first));
    EXPECT_FALSE(own_directory_candidate_before(c.first, c.first));
  }
}

// client_info is given as JSON text so that an empty text can stand for a session that never sent
// initialize.
TEST(ParserResolution, ModelName) {
  const std::string long_ascii(300, 'm');
  // 43 three-byte characters are 129 bytes: the cut at 128 splits the last one.
  std::string long_chinese;
  for (int i = 0; i < 43; ++i) {
    long_chinese += "模";
  }
  const struct {
    const char* what;
    const char* client_info;  // JSON text; "" for no initialize
    JsonValue arguments;
    std::string expected;
  } kCases[] = {
      {"argument",
       R"({"name":"client","version":"1.0"})",
       parse_json(R"({"model_name":"  gpt-x  "})"),
       "gpt-x"},
      {"300 ASCII bytes cut to 128",
       "",
       parse_json(R"({"model_name":")" + long_ascii + "\"}"),
       long_ascii.substr(0, 128)},
      {"cut by bytes",
       "",
       parse_json(R"({"model_name":")" + long_chinese + "\"}"),
       long_chinese.substr(0, 128)},
      {"number", "", parse_json(R"({"model_name":4.5})"), "4.5"},
      {"integer", "", parse_json(R"({"model_name":7})"), "7"},
      {"bool", "", parse_json(R"({"model_name":true})"), "True"},
      {"client info",
       R"({"name":"client","version":"1.0"})",
       JsonValue::make_object(),
       "client/1.0"},
      {"blank argument falls back",
       R"({"name":" client ","version":" 1.0 "})",
       parse_json(R"({"model_name":" \t "})"),
       "client/1.0"},
      {"array argument falls back",
       R"({"name":"client","version":"1.0"})",
       parse_json(R"({"model_name":["x"]})"),
       "client/1.0"},
      {"no initialize", "", JsonValue::make_object(), "mcp-client/unknown"},
      {"empty client info", "{}", JsonValue::make_object(), "mcp-client/unknown"},
      {"blank name", R"({"name":"  ","version":2})", JsonValue::make_object(), "mcp-client/2"},
  };
  // A fresh state for each case keeps one row's client_info from carrying over to the next.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    McpServerState state;
    // An empty text leaves the state's default client_info in place, as when no initialize
    // arrived.
    if (*c.client_info != '\0') {
      state.client_info = parse_json(c.client_info);
    }
    EXPECT_EQ(resolve_model_name(state, c.arguments), c.expected);
  }
}

// Checks the fallback's separate cuts: 100 name bytes keep 80 and 50 version bytes keep 40, with
// the "/" counted in neither.
TEST(ParserResolution, ModelNameCutsClientNameAndVersion) {
  McpServerState state;
  state.client_info = JsonValue::make_object();
  state.client_info.set("name", std::string(100, 'n'));
  state.client_info.set("version", std::string(50, 'v'));
  EXPECT_EQ(resolve_model_name(state, JsonValue::make_object()),
            std::string(80, 'n') + "/" + std::string(40, 'v'));
}

}  // namespace
}  // namespace mml
