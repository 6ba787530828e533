// SKILL.md, the file through which an agent host finds and uses the skill package, against the
// program it describes: every command line in its fenced code blocks, with its placeholders
// filled in, must pass the argument grammar and be one that the subcommand carries out.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/text.h"
#include "skill/captured_stream_test.h"
#include "skill/skill_options.h"
#include "skill/subcommands.h"

namespace mml {
namespace {

namespace fs = std::filesystem;

// How SKILL.md names the program: relative to the package folder, which holds it at its root.
constexpr std::string_view kProgram = "scripts/quorlin_skill.exe";

// Sample values for the placeholders SKILL.md shows. The paths hold blanks, so a placeholder
// that is shown without quotes splits into two arguments and fails the grammar.
const std::map<std::string, std::string, std::less<>> kSamples = {
    {"<model-name>", "example-agent/1.0"},
    {"<txt-path>", "C:\\Users\\Ann Lee\\MML logs\\day 1.txt"},
    {"<output-path>", "C:\\Users\\Ann Lee\\MML export"},
    {"<report-name>", "LST CELL"},
    {"<seconds>", "7200"},
};

fs::path skill_md_path() {
#ifdef QUORLIN_SKILL_MD
  return fs::path(QUORLIN_SKILL_MD);
#else
  return fs::path(own_exe_dir()) / fs::path(QUORLIN_SKILL_MD_FROM_TEST_DIR);
#endif
}

std::string read_skill_md() {
  std::ifstream in(skill_md_path(), std::ios::binary);
  EXPECT_TRUE(in.is_open()) << "cannot open " << skill_md_path().generic_string();
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      end = text.size();
    }
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The non-empty lines inside fenced code blocks.
std::vector<std::string> fenced_lines(const std::string& text) {
  std::vector<std::string> result;
  bool inside = false;
  for (const std::string& line : lines_of(text)) {
    if (line.rfind("```", 0) == 0) {
      inside = !inside;
    } else if (inside && !line.empty()) {
      result.push_back(line);
    }
  }
  EXPECT_FALSE(inside) << "a code block is not closed";
  return result;
}

// `line` with every placeholder replaced: "<a|b>" by each of its choices in turn (one line per
// choice), any other by its sample value.
std::vector<std::string> with_samples(const std::string& line) {
  const std::size_t open = line.find('<');
  if (open == std::string::npos) {
    return {line};
  }
  const std::size_t close = line.find('>', open);
  if (close == std::string::npos) {
    ADD_FAILURE() << "unclosed placeholder in: " << line;
    return {};
  }
  const std::string placeholder = line.substr(open, close + 1 - open);
  std::vector<std::string> values;
  if (placeholder.find('|') != std::string::npos) {
    const std::string choices = placeholder.substr(1, placeholder.size() - 2);
    std::size_t start = 0;
    for (std::size_t bar = choices.find('|'); bar != std::string::npos;
         start = bar + 1, bar = choices.find('|', start)) {
      values.push_back(choices.substr(start, bar - start));
    }
    values.push_back(choices.substr(start));
  } else if (const auto sample = kSamples.find(placeholder); sample != kSamples.end()) {
    values.push_back(sample->second);
  } else {
    ADD_FAILURE() << "no sample value for " << placeholder << " in: " << line;
    return {};
  }
  std::vector<std::string> result;
  for (const std::string& value : values) {
    for (std::string& filled :
         with_samples(line.substr(0, open) + value + line.substr(close + 1))) {
      result.push_back(std::move(filled));
    }
  }
  return result;
}

// The arguments of a command line as the Windows C runtime splits the forms SKILL.md uses:
// blanks separate, double quotes group and are dropped. A backslash right before a quote would
// escape it there, so none may stand in a shown line.
std::vector<std::string> split_command_line(const std::string& line) {
  EXPECT_EQ(line.find("\\\""), std::string::npos) << "an escaped quote in: " << line;
  std::vector<std::string> args;
  std::string current;
  bool quoted = false;
  bool in_argument = false;
  for (char ch : line) {
    if (ch == '"') {
      quoted = !quoted;
      in_argument = true;
    } else if ((ch == ' ' || ch == '\t') && !quoted) {
      if (in_argument) {
        args.push_back(current);
        current.clear();
        in_argument = false;
      }
    } else {
      current += ch;
      in_argument = true;
    }
  }
  EXPECT_FALSE(quoted) << "an unclosed quote in: " << line;
  if (in_argument) {
    args.push_back(current);
  }
  return args;
}

struct ShownCommand {
  std::string line;  // with sample values
  SkillOptions options;
  std::optional<int> exit_code;  // nullopt: the arguments passed and the subcommand runs
  std::string err;               // what argument handling wrote
};

// Every command line of SKILL.md's code blocks, with sample values, run through the grammar.
std::vector<ShownCommand> shown_commands() {
  std::vector<ShownCommand> commands;
  for (const std::string& shown : fenced_lines(read_skill_md())) {
    for (const std::string& line : with_samples(shown)) {
      std::vector<std::string> args = split_command_line(line);
      if (args.empty() || args.front() != kProgram) {
        ADD_FAILURE() << "a code line that does not run " << kProgram << ": " << line;
        continue;
      }
      args.erase(args.begin());
      ShownCommand command{line, SkillOptions(), std::nullopt, ""};
      test::CapturedStream err;
      command.exit_code = parse_skill_arguments(args, command.options, err.get());
      command.err = err.text();
      commands.push_back(std::move(command));
    }
  }
  return commands;
}

TEST(SkillMd, FrontMatterNamesTheSkillAndSaysWhenToUseIt) {
  const std::vector<std::string> lines = lines_of(read_skill_md());
  ASSERT_FALSE(lines.empty());
  ASSERT_EQ(lines.front(), "---");
  std::map<std::string, std::string> fields;
  std::size_t i = 1;
  for (; i < lines.size() && lines[i] != "---"; ++i) {
    const std::size_t colon = lines[i].find(':');
    ASSERT_NE(colon, std::string::npos) << lines[i];
    fields[lines[i].substr(0, colon)] = trim(lines[i].substr(colon + 1));
  }
  ASSERT_LT(i, lines.size()) << "the front matter is not closed";
  EXPECT_EQ(fields["name"], kSkillId);
  EXPECT_NE(fields["description"].find("Use when"), std::string::npos) << fields["description"];
}

TEST(SkillMd, EveryCommandLinePassesTheArgumentGrammar) {
  const std::vector<ShownCommand> commands = shown_commands();
  EXPECT_FALSE(commands.empty());
  for (const ShownCommand& command : commands) {
    EXPECT_EQ(command.exit_code, std::nullopt) << command.line;
    EXPECT_EQ(command.err, "") << command.line;
  }
}

TEST(SkillMd, ShowsTheStepsInTheOrderOfTheWorkflow) {
  std::vector<std::string> order;
  for (const ShownCommand& command : shown_commands()) {
    if (std::find(order.begin(), order.end(), command.options.command) == order.end()) {
      order.push_back(command.options.command);
    }
  }
  EXPECT_EQ(order, std::vector<std::string>(std::begin(kSubcommands), std::end(kSubcommands)));
}

// The grammar accepts a download without the consent and a parse without a report choice, but
// the subcommands then refuse to work: SKILL.md must show neither.
TEST(SkillMd, ShowsOnlyDownloadsWithConsentAndParsesWithOneReportChoice) {
  for (const ShownCommand& command : shown_commands()) {
    if (command.options.command == "download") {
      EXPECT_TRUE(command.options.consent) << command.line;
    }
    if (command.options.command == "parse") {
      EXPECT_NE(!command.options.reports.empty(), command.options.all_reports) << command.line;
    }
  }
}

// Options named in the prose too, such as "--timeout", belong to the program.
TEST(SkillMd, NamesOnlyOptionsOfTheProgram) {
  std::set<std::string> known = {"--exe", "--help"};
  for (const SubcommandOption& option : subcommand_options()) {
    known.insert(std::string(option.name));
  }
  const std::string text = read_skill_md();
  std::size_t named = 0;
  for (std::size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at + 2)) {
    if ((at > 0 && text[at - 1] == '-') || at + 2 >= text.size() || text[at + 2] < 'a'
        || text[at + 2] > 'z') {
      continue;  // the front matter's "---"
    }
    std::size_t end = at + 2;
    while (end < text.size() && ((text[end] >= 'a' && text[end] <= 'z') || text[end] == '-')) {
      ++end;
    }
    const std::string name = text.substr(at, end - at);
    EXPECT_EQ(known.count(name), 1u) << name;
    ++named;
  }
  EXPECT_GT(named, 0u);
}

}  // namespace
}  // namespace mml
