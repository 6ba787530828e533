/*
 * Tests the argument grammar against its exact output. A parameterized suite runs each case from
 * test::argument_cases through parse_skill_arguments and compares its exit code and captured error
 * text byte for byte. The other tests check the usage text, the defaults, how each option stores
 * its value, timeout reading and the accepts line. Each run writes to its own CapturedStream, and
 * parsed() is the shared helper for argument lists that must pass with no output.
 */
#include "skill/skill_options.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "skill/argument_cases_test.h"
#include "skill/captured_stream_test.h"

namespace mml {
namespace {

// Each case supplies args, the expected exit code and error text, and a name.
class ArgumentPath : public testing::TestWithParam<test::ArgumentCase> {};

TEST_P(ArgumentPath, WritesTheExactErrorTextAndEndsTheRun) {
  const test::ArgumentCase& c = GetParam();
  test::CapturedStream err;
  SkillOptions options;
  const std::optional<int> code = parse_skill_arguments(c.args, options, err.get());
  // Every table case must end the run; ASSERT stops here before *code is dereferenced on nullopt.
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, c.exit_code);
  EXPECT_EQ(err.text(), c.err);
}

INSTANTIATE_TEST_SUITE_P(Table,
                         ArgumentPath,
                         testing::ValuesIn(test::argument_cases()),
                         [](const testing::TestParamInfo<test::ArgumentCase>& param_info) {
                           // The case name becomes the test-name suffix, which googletest requires
                           // to be unique and made of letters, digits and underscores.
                           return param_info.param.name;
                         });

TEST(SkillUsage, IsTheFourteenLineText) {
  EXPECT_EQ(usage_text(), test::kUsage);
  // The expected text itself is counted, so changing the usage text means changing both kUsage and
  // this count.
  EXPECT_EQ(std::count(test::kUsage.begin(), test::kUsage.end(), '\n'), 14);
}

// Parses an argument list that passes the grammar; nothing may be written.
SkillOptions parsed(const std::vector<std::string>& args) {
  test::CapturedStream err;
  SkillOptions options;
  // A function that returns a value cannot use ASSERT; failures are recorded and the options are
  // still returned, so later checks report as well.
  EXPECT_EQ(parse_skill_arguments(args, options, err.get()), std::nullopt);
  EXPECT_EQ(err.text(), "");
  return options;
}

TEST(SkillArguments, DefaultsWhenOnlyTheSubcommandIsGiven) {
  const SkillOptions options = parsed({"status"});
  EXPECT_EQ(options.command, "status");
  EXPECT_EQ(options.exe, "");
  EXPECT_EQ(options.model_name, "unknown-ai-model");
  EXPECT_FALSE(options.model_given);
  EXPECT_FALSE(options.consent);
  EXPECT_EQ(options.output_format, "csv");
  EXPECT_EQ(options.split_mode, "partial");
  EXPECT_EQ(options.instruction, "解析并导出 MML TXT 数据");
  EXPECT_EQ(options.timeout, 3600);
  EXPECT_TRUE(options.inputs.empty());
  EXPECT_TRUE(options.reports.empty());
}

TEST(SkillArguments, ExeValueIsNeverTheSubcommand) {
  // --exe takes the first "status" as its value, so only the second one is the command.
  const SkillOptions options = parsed({"--exe", "status", "status", "--model-name", "m"});
  EXPECT_EQ(options.exe, "status");
  EXPECT_EQ(options.command, "status");
  EXPECT_EQ(options.model_name, "m");
  EXPECT_TRUE(options.model_given);
  // Whatever the value looks like, and the last --exe wins.
  EXPECT_EQ(parsed({"--exe", "-h", "--exe", " C:\\q\\Quorlin.exe ", "status"}).exe,
            " C:\\q\\Quorlin.exe ");
}

TEST(SkillArguments, EveryOptionStoresItsValueUnchanged) {
  // The list covers every table row. Values that are empty or shaped like options ("-out", and
  // "--all-reports" right after --report) are stored unchanged. --input and --report accumulate,
  // and a repeated --all-reports stays true.
  const SkillOptions options = parsed({"parse",
                                       "--model-name",
                                       "",
                                       "--consent",
                                       "--destination",
                                       "~/dl",
                                       "--input",
                                       " rel\\a.txt ",
                                       "--input",
                                       "",
                                       "--request-id",
                                       "abc",
                                       "--output",
                                       "-out",
                                       "--output-format",
                                       "db",
                                       "--split-mode",
                                       "none",
                                       "--compress",
                                       "--report",
                                       "LST CELL",
                                       "--report",
                                       "--all-reports",
                                       "--all-reports",
                                       "--instruction",
                                       "只导出",
                                       "--timeout",
                                       "7200"});
  // An explicit empty name still sets model_given, which is what the required-option check for
  // parse tests.
  EXPECT_EQ(options.model_name, "");
  EXPECT_TRUE(options.model_given);
  EXPECT_TRUE(options.consent);
  EXPECT_EQ(options.destination, "~/dl");
  EXPECT_EQ(options.inputs, (std::vector<std::string>{" rel\\a.txt ", ""}));
  EXPECT_EQ(options.request_id, "abc");
  EXPECT_EQ(options.output, "-out");
  EXPECT_EQ(options.output_format, "db");
  EXPECT_EQ(options.split_mode, "none");
  EXPECT_TRUE(options.compress);
  EXPECT_EQ(options.reports, (std::vector<std::string>{"LST CELL", "--all-reports"}));
  EXPECT_TRUE(options.all_reports);
  EXPECT_EQ(options.instruction, "只导出");
  EXPECT_EQ(options.timeout, 7200);
}

TEST(SkillArguments, SingleValuedOptionsKeepTheLastValue) {
  const SkillOptions options = parsed({"scan",
                                       "--model-name",
                                       "a",
                                       "--input",
                                       "x",
                                       "--model-name",
                                       "b",
                                       "--request-id",
                                       "1",
                                       "--request-id",
                                       "2"});
  EXPECT_EQ(options.model_name, "b");
  EXPECT_EQ(options.request_id, "2");
}

TEST(SkillArguments, OptionsOfOtherSubcommandsAreAccepted) {
  // The grammar does not tie options to a subcommand: report and timeout options pass with
  // download.
  const SkillOptions options = parsed({"download", "--report", "r", "--timeout", "5"});
  EXPECT_EQ(options.command, "download");
  EXPECT_EQ(options.reports, std::vector<std::string>{"r"});
}

TEST(SkillArguments, TimeoutReadsLikeStrtolWithThirtyTwoBitSaturation) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  const struct {
    const char* text;
    std::optional<std::int32_t> value;
  } cases[] = {
      {"30", 30},
      {"-7", -7},
      {"0", 0},
      {"+15", 15},
      {" \t42", 42},
      {"\n\v\f\r1", 1},
      {"007", 7},
      {"2147483647", kMax},
      {"2147483648", kMax},
      {"99999999999", kMax},
      {"999999999999999999999999999", kMax},
      {"-2147483648", kMin},
      {"-99999999999", kMin},
      {"", std::nullopt},
      {" ", std::nullopt},
      {"+", std::nullopt},
      {"- 5", std::nullopt},
      {"5 ", std::nullopt},
      {"5x", std::nullopt},
      {"1.5", std::nullopt},
      {"0x1A", std::nullopt},
      {"１２", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_timeout_value(c.text), c.value);
    // Each accepted text also goes through a full parse command line, showing that the table row
    // stores what parse_timeout_value returns.
    if (c.value) {
      EXPECT_EQ(
          parsed(
              {"parse", "--timeout", c.text, "--model-name", "m", "--input", "i", "--output", "o"})
              .timeout,
          *c.value);
    }
  }
}

TEST(SkillArguments, OptionTableDrivesTheAcceptsLine) {
  std::string names;
  for (const SubcommandOption& option : subcommand_options()) {
    names += ' ';
    names += option.name;
  }
  // The expected names come from subcommand_options, so adding or reordering a table row changes
  // both sides together.
  EXPECT_EQ("subcommand scan accepts:" + names + "\n", test::accepts("scan"));
}

}  // namespace
}  // namespace mml
