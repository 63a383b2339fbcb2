// The option parser every command uses: short and long forms, repeated options, operands, and
// errors that name the option.
#include "platform/command_line.h"

#include <gtest/gtest.h>

namespace varrow {
namespace {

// An option is given by its long name, its letter (0 if it has none), the name of its value
// (nullptr for a flag that takes none) and its help text. The first word of "tool cmd" begins the
// error messages, while the usage line and the help hint show both words.
const CommandSyntax kSyntax = {"tool cmd",
                               "FILE",
                               "Does a thing.",
                               {{"port", 'p', "PORT", "where"},
                                {"yes", 'y', nullptr, "agree"},
                                {"verify", 0, nullptr, "check"},
                                {"limit", 0, "N", "how many"}}};

// An empty status means the command may go on. Otherwise it is the exit status to stop with: 0
// after help, 2 after a usage error.
struct Parsed {
  std::optional<int> status;
  ParsedOptions options;
};

Parsed ParseWith(const CommandSyntax& syntax, const std::vector<std::string>& args) {
  Parsed p;
  p.status = ParseCommandLine(syntax, args, p.options);
  return p;
}

// The operand stands in the middle, first and between options in turn, so options are still
// recognised after an operand unless the syntax says otherwise.
TEST(CommandLine, ShortLongAndAttachedFormsGiveTheSameValues) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-p", "COM1", "-y", "f.bin", "--verify", "--limit", "7"},
        std::vector<std::string>{"f.bin", "--port=COM1", "--yes", "--verify", "--limit=7"},
        std::vector<std::string>{"-pCOM1", "-y", "--verify", "f.bin", "--limit", "7"}}) {
    const Parsed p = ParseWith(kSyntax, args);
    ASSERT_FALSE(p.status.has_value()) << args[0];
    EXPECT_EQ(p.options.Value("port"), "COM1");
    EXPECT_TRUE(p.options.Has("yes"));
    EXPECT_TRUE(p.options.Has("verify"));
    EXPECT_EQ(p.options.Value("limit"), "7");
    EXPECT_EQ(p.options.operands, std::vector<std::string>{"f.bin"});
  }
}

// Short and long spellings feed one list, looked up by the long name. Value gives the last entry,
// so a later option overrides an earlier one, while Values keeps them all.
TEST(CommandLine, ARepeatedOptionKeepsEveryValueInOrder) {
  const Parsed p = ParseWith(kSyntax, {"--port", "COM1", "-p", "USB2", "--port=127.0.0.2:9100", "f"});
  ASSERT_FALSE(p.status.has_value());
  EXPECT_EQ(p.options.Values("port"), (std::vector<std::string>{"COM1", "USB2", "127.0.0.2:9100"}));
  EXPECT_EQ(p.options.Value("port"), "127.0.0.2:9100");
  EXPECT_TRUE(p.options.Values("limit").empty());
  EXPECT_FALSE(p.options.Has("limit"));
}

// The "--" itself is not an operand. Without it, "-x" would be an unknown option.
TEST(CommandLine, DoubleDashEndsTheOptions) {
  const Parsed p = ParseWith(kSyntax, {"-y", "--", "--port", "-x"});
  ASSERT_FALSE(p.status.has_value());
  EXPECT_FALSE(p.options.Has("port"));
  EXPECT_EQ(p.options.operands, (std::vector<std::string>{"--port", "-x"}));
}

// The first operand, /opt/prog, ends the parsing. The "-f" after it is not in the syntax and
// "--help" would otherwise stop the command, yet both reach the operands untouched.
TEST(CommandLine, WhenOperandsEndTheOptionsTheRestIsHandedOnAsWritten) {
  CommandSyntax syntax = kSyntax;
  syntax.operandsEndOptions = true;
  const Parsed p = ParseWith(syntax, {"-y", "/opt/prog", "-f", "--help", "a.ini"});
  ASSERT_FALSE(p.status.has_value());
  EXPECT_TRUE(p.options.Has("yes"));
  EXPECT_EQ(p.options.operands, (std::vector<std::string>{"/opt/prog", "-f", "--help", "a.ini"}));
}

TEST(CommandLine, HelpStopsWithStatusZeroAndListsEveryOption) {
  testing::internal::CaptureStdout();
  // Help is given although the FILE operand is absent. Standard output is captured around this
  // call only, so the text read back is that of a single run.
  const Parsed p = ParseWith(kSyntax, {"--port", "x", "--help"});
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(out.rfind("usage: tool cmd [OPTIONS] FILE\n", 0), 0u) << out;
  // Options without a letter are indented by four spaces, the width of "-p, ", so the long names
  // line up. The help entry is not in kSyntax; the parser adds it.
  for (const char* entry : {"-p, --port PORT", "-y, --yes", "    --verify", "    --limit N", "-h, --help"})
    EXPECT_NE(out.find(entry), std::string::npos) << entry << "\n" << out;
  EXPECT_EQ(ParseWith(kSyntax, {"-h"}).status, 0);
}

TEST(CommandLine, UsageErrorsNameTheOptionAndGiveStatusTwo) {
  // The message names the option without its value ("--bogus=3" gives '--bogus') and by its long
  // name when it is known ("-p" gives --port). In "-yx" the y is accepted as a flag and only the x
  // is reported, as '-x'.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--bogus", "f"}, "tool: unknown option '--bogus'"},
      {{"--bogus=3"}, "tool: unknown option '--bogus'"},
      {{"-x"}, "tool: unknown option '-x'"},
      {{"-yx"}, "tool: unknown option '-x'"},
      {{"f", "--port"}, "tool: option --port needs a value"},
      {{"-p"}, "tool: option --port needs a value"},
      {{"--limit"}, "tool: option --limit needs a value"},
      {{"--verify=1"}, "tool: option --verify takes no value"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    const Parsed p = ParseWith(kSyntax, c.args);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(p.status, 2) << c.message;
    // The message has to be the first line on standard error; searching with rfind from 0 matches
    // only at the start.
    EXPECT_EQ(err.rfind(std::string(c.message) + "\n", 0), 0u) << err;
    EXPECT_NE(err.find("(see tool cmd --help)"), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace varrow
