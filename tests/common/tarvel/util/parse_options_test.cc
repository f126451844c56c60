/*
 * Drives the option parser through command lines, config files and direct calls, then checks the
 * variables it fills, the arguments it leaves over and the wording of errors and help.
 * Registration hands the parser addresses, so Options keeps the parser and its target variables in
 * one object, and a fresh object restores the defaults. ErrorOf turns a thrown error into text,
 * with an empty text for success, while StderrCapture collects what is printed. Help ends the
 * process, so those cases run as death tests.
 */
#include "common/tarvel/util/parse_options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/error_text.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unwinding.h"

namespace kaldi {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using Strings = std::vector<std::string>;
using tarvel::testing::ErrorOf;
using tarvel::testing::StderrCapture;
using tarvel::testing::TempDir;
using tarvel::testing::WriteFileText;

// A parser with the options of the examples registered.
struct Options {
  // The parser receives pointers to this object's own members. A copied or moved Options would
  // leave its parser writing into the old object.
  Options() {
    po.Register("num_iters", &num_iters, "Iterations");
    po.Register("verbose-log", &verbose_log, "Log more");
    po.Register("name", &name, "A name");
    po.Register("x", &x, "X");
  }

  // Reads `args` (the program name first), keeping the texts alive.
  void Read(const Strings& args) {
    // The copy comes first because argv points into these strings, and callers often pass a
    // temporary list that is gone once Read returns.
    texts = args;
    argv.clear();
    for (const std::string& arg : texts) argv.push_back(arg.c_str());
    po.Read(static_cast<int>(argv.size()), argv.data());
  }

  Strings Positional() const {
    Strings args;
    // Arguments count from 1, so the last valid index is ArgCount() itself.
    for (int i = 1; i <= po.ArgCount(); ++i) args.push_back(po.GetArg(i));
    return args;
  }

  ParseOptions po{"", nullptr};
  int32_t num_iters = 1;
  bool verbose_log = false;
  std::string name = "none";
  int32_t x = 0;
  Strings texts;
  std::vector<const char*> argv;
};

TEST(ParseOptionsTest, CommandLines) {
  // Keys ignore case and treat '-' and '_' alike. A bare boolean means true, but an empty value
  // after '=' is an error. The first argument that is not an option ends option reading, so "a
  // --x=1" leaves x at 0. Just the first "--" is removed: "a -- b --" leaves a, b and "--".
  struct Case {
    Strings args;
    std::string error;  // the end of the error text, or "" for success
    int32_t num_iters;
    bool verbose_log;
    std::string name;
    int32_t x;
    Strings positional;
  } cases[] = {
      {{"--num-iters=5"}, "", 5, false, "none", 0, {}},
      {{"--NUM_ITERS=5"}, "", 5, false, "none", 0, {}},
      {{"--num_iters=5"}, "", 5, false, "none", 0, {}},
      {{"--num-iters= 7 "}, "", 7, false, "none", 0, {}},
      {{"--num-iters=5x"}, "Invalid integer option \"5x\"", 1, false, "none", 0, {}},
      {{"--num-iters"}, "Invalid integer option \"\"", 1, false, "none", 0, {}},
      {{"--verbose-log"}, "", 1, true, "none", 0, {}},
      {{"--verbose-log", "--verbose-log=F"}, "", 1, false, "none", 0, {}},
      {{"--verbose-log="}, "Invalid option --verbose-log=", 1, false, "none", 0, {}},
      {{"--verbose-log=yes"},
       "Invalid format for boolean argument [expected true or false]: yes",
       1,
       false,
       "none",
       0,
       {}},
      {{"--name="}, "", 1, false, "", 0, {}},
      {{"--name=a=b"}, "", 1, false, "a=b", 0, {}},
      {{"--name"}, "Invalid option --name", 1, false, "none", 0, {}},
      {{"a", "--x=1"}, "", 1, false, "none", 0, {"a", "--x=1"}},
      {{"--x=1", "--", "--y"}, "", 1, false, "none", 1, {"--y"}},
      {{"a", "--", "b", "--"}, "", 1, false, "none", 0, {"a", "b", "--"}},
      {{"--x=3", "--unknown=1"}, "Invalid option --unknown=1", 1, false, "none", 3, {}},
      {{"--=3"}, "Invalid option (no key): --=3", 1, false, "none", 0, {}},
  };
  for (const Case& c : cases) {
    Options options;
    // The folder is there to be cut off: the error prefix checked below holds "prog" alone.
    Strings args = {"/bin/prog"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    StderrCapture capture;
    std::string error = ErrorOf([&] { options.Read(args); });
    std::string context = ::testing::PrintToString(c.args);
    if (c.error.empty()) {
      EXPECT_EQ(error, "") << context;
    } else {
      // The ") " closes the prefix of the error text, so the message has to match from its first
      // character and not merely at its end.
      EXPECT_THAT(error, EndsWith(") " + c.error)) << context;
      EXPECT_THAT(error, HasSubstr("ERROR (prog:kaldi::ParseOptions::")) << context;
    }
    // The variables are checked after failures too. Options are applied as they are met, so "--x=3
    // --unknown=1" fails with x already at 3.
    EXPECT_EQ(options.num_iters, c.num_iters) << context;
    EXPECT_EQ(options.verbose_log, c.verbose_log) << context;
    EXPECT_EQ(options.name, c.name) << context;
    EXPECT_EQ(options.x, c.x) << context;
    EXPECT_EQ(options.Positional(), c.positional) << context;
  }
}

TEST(ParseOptionsTest, BadBooleanShowsUsageWithTheCommandLine) {
  Options options;
  StderrCapture capture;
  // The error text is dropped here; this test is about the usage printed before the error leaves
  // Read.
  ErrorOf([&] { options.Read({"prog", "--verbose-log=yes", "it's"}); });
  std::string help = capture.Stop();
  // Options are listed by name, not in order of registration: num_iters was registered first but
  // comes after name.
  EXPECT_THAT(help, HasSubstr("Options:\n  --name                      : A name (string, default = "
                              "\"none\")\n  --num_iters                 : Iterations (int, "
                              "default = 1)\n"));
  EXPECT_THAT(help, HasSubstr("Standard options:\n"));
  // The arguments are shown quoted for a shell, each followed by a space, which is why one stands
  // before the line end.
  EXPECT_THAT(help, HasSubstr("Command line was: prog --verbose-log=yes \"it's\" \n"));
}

TEST(ParseOptionsDeathTest, HelpAnywhereBeforeTheSeparatorEndsTheProcess) {
  Options options;
  // The child process's stderr is matched as a regular expression: " +" takes up the column
  // padding, and the brackets need escaping.
  EXPECT_EXIT(options.Read({"prog", "a", "--help"}), ::testing::ExitedWithCode(0),
              "--verbose-log +: Log more \\(bool, default = false\\)");
}

TEST(ParseOptionsDeathTest, HelpAfterTheSeparatorIsAnArgument) {
  // Run apart: a parser that took it for the option would end the process
  // with status 0, which must not pass for success.
  EXPECT_EXIT(
      {
        Options options;
        options.Read({"prog", "--", "--help"});
        std::exit(options.Positional() == Strings{"--help"} ? 3 : 4);
      },
      ::testing::ExitedWithCode(3), "");
}

class ConfigFileTest : public ::testing::Test {
 protected:
  // Each call overwrites the same file, so a path returned earlier refers to the newest text.
  std::string Write(const std::string& text) {
    std::string path = dir_.File("f.conf");
    WriteFileText(path, text);
    return path;
  }

  TempDir dir_;
  Options options_;
};

TEST_F(ConfigFileTest, CommentsBlankLinesAndUnknownKeys) {
  // A '#' starts a comment even inside a value, so " a#b" becomes "a" once the blanks are trimmed.
  std::string path = Write("  --x=1   # the x\n# only a comment\n\n--name= a#b\n--unknown=1\n");
  StderrCapture capture;
  options_.po.ReadConfigFile(path);
  EXPECT_EQ(options_.x, 1);
  EXPECT_EQ(options_.name, "a");
  // An unknown key in a config file is just logged, whereas on the command line it is an error.
  EXPECT_EQ(tarvel::testing::RecordTexts(capture.Lines()),
            Strings{"Invalid option --unknown=1 in config file " + path});
}

TEST_F(ConfigFileTest, LineWithoutDashesNamesItsNumber) {
  std::string path = Write("--x=4\n\nx=1\n--x=5\n");
  std::string error = ErrorOf([&] { options_.po.ReadConfigFile(path); });
  EXPECT_THAT(error, EndsWith(") Reading config file " + path +
                              ": line 3 does not look like a line from a Kaldi command-line "
                              "program's config file: should be of the form --x=y.  Note: "
                              "config files intended to be sourced by shell scripts lack the "
                              "'--'."));
  EXPECT_EQ(options_.x, 4);
  EXPECT_THAT(ErrorOf([&] { options_.po.ReadConfigFile(dir_.File("missing")); }),
              EndsWith(") Cannot open config file: " + dir_.File("missing")));
  Write("--x=bad\n");
  EXPECT_THAT(ErrorOf([&] { options_.po.ReadConfigFile(path); }),
              EndsWith("Invalid integer option \"bad\""));
}

TEST_F(ConfigFileTest, AFolderOrAnUnreadableFileIsAnError) {
  EXPECT_THAT(ErrorOf([&] { options_.po.ReadConfigFile(dir_.path()); }),
              EndsWith(") Cannot open config file: " + dir_.path()));
  // Opens as a regular file; its first read fails.
  EXPECT_THAT(ErrorOf([&] { options_.po.ReadConfigFile("/proc/self/mem"); }),
              EndsWith(") Error reading config file: /proc/self/mem"));
}

TEST_F(ConfigFileTest, CommandLineOverridesTheConfigFileInEitherOrder) {
  std::string path = Write("--x=1\n");
  for (bool config_first : {true, false}) {
    Options options;
    std::string config;
    options.po.Register("config", &config, "Configuration file");
    Strings args = {"prog", "--config=" + path, "--x=2"};
    // With the order swapped, --x=2 stands before --config. A parser that read the file on
    // reaching its option would end with x at 1.
    if (!config_first) std::swap(args[1], args[2]);
    options.Read(args);
    EXPECT_EQ(options.x, 2) << config_first;
    EXPECT_EQ(config, path);
  }
  // Unregistered, the file is still read, but the option itself is invalid.
  StderrCapture capture;
  Options options;
  EXPECT_THAT(ErrorOf([&] {
                options.Read({"prog", "--config=" + path, "--x=2"});
              }),
              EndsWith(") Invalid option --config=" + path));
  // The file set x to 1, then the error at --config stopped the read before --x=2 was applied.
  EXPECT_EQ(options.x, 1);
}

TEST(ParseOptionsTest, FirstRegistrationWins) {
  ParseOptions po("", nullptr);
  int32_t first = 1, second = 2;
  po.Register("foo_bar", &first, "First");
  // Both names reduce to the same key, so this registration is ignored and its variable stays at
  // 2.
  po.Register("Foo-Bar", &second, "Second");
  std::ostringstream config;
  po.PrintConfig(config);
  EXPECT_EQ(config.str(), "\n[[ Configuration of UI-Registered options ]]\nfoo_bar = 1\n\n");
  EXPECT_TRUE(po.SetOption("foo-bar", "5", true));
  EXPECT_EQ(first, 5);
  EXPECT_EQ(second, 2);
}

TEST(ParseOptionsTest, ForwardingParsersComposePrefixes) {
  ParseOptions root("", nullptr);
  ParseOptions mfcc("mfcc", &root);
  ParseOptions delta("delta", &mfcc);
  float frame_length = 25;
  uint32_t order = 2;
  // Each forwarding parser adds its prefix and passes the option to its parent: order goes from
  // delta through mfcc to root as "mfcc.delta.order". The options therefore live in root, and
  // setting one through mfcc finds nothing.
  mfcc.Register("frame_length", &frame_length, "Frame length");
  delta.Register("order", &order, "Delta order");
  EXPECT_TRUE(root.SetOption("mfcc.frame-length", "10.5", true));
  EXPECT_TRUE(root.SetOption("mfcc.delta.order", "3", true));
  EXPECT_FALSE(mfcc.SetOption("frame-length", "1", true));
  EXPECT_EQ(frame_length, 10.5f);
  EXPECT_EQ(order, 3u);
}

TEST(ParseOptionsTest, PrintConfigListsEveryTypeByName) {
  ParseOptions po("", nullptr);
  bool b = true;
  int32_t i = -3;
  uint32_t u = 7;
  float f = 0.25f;
  double d = 1.0 / 3;
  std::string s = "x y";
  po.Register("s", &s, "");
  po.Register("d", &d, "");
  po.Register("f", &f, "");
  po.Register("u", &u, "");
  po.Register("i", &i, "");
  // A standard option is mixed in with the others in the printed configuration, but the help gives
  // it a heading of its own.
  po.RegisterStandardOption("b", &b, "");
  std::ostringstream config;
  po.PrintConfig(config);
  // Entries are sorted by name, strings are put in single quotes, and the double shows six
  // significant digits, so 1/3 prints as 0.333333.
  EXPECT_EQ(config.str(),
            "\n[[ Configuration of UI-Registered options ]]\nb = true\nd = 0.333333\nf = "
            "0.25\ni = -3\ns = 'x y'\nu = 7\n\n");
  StderrCapture capture;
  po.ShowHelp(false);
  EXPECT_THAT(capture.Stop(),
              HasSubstr("\nStandard options:\n  --b                         :  (bool, default "
                        "= true)\n\n"));
}

TEST(ParseOptionsTest, DisableOptionAndGetArgErrors) {
  Options options;
  options.po.DisableOption("x");
  StderrCapture capture;
  EXPECT_THAT(ErrorOf([&] { options.Read({"prog", "--x=1"}); }), EndsWith("Invalid option --x=1"));
  // The Read above failed, yet it still counts as a call, so options can no longer be disabled.
  EXPECT_THAT(ErrorOf([&] { options.po.DisableOption("name"); }),
              EndsWith(") DisableOption must not be called after calling Read()."));
  Options fresh;
  // The name is not folded here as it is on the command line: "num_iters" is not found although
  // Register was given that spelling.
  EXPECT_THAT(ErrorOf([&] { fresh.po.DisableOption("num_iters"); }),
              EndsWith(") Option num_iters was not registered so cannot be disabled: "));
  fresh.Read({"prog", "a"});
  EXPECT_EQ(fresh.po.GetArg(1), "a");
  EXPECT_THAT(ErrorOf([&] { fresh.po.GetArg(0); }),
              EndsWith(") ParseOptions::GetArg, invalid index 0"));
  EXPECT_THAT(ErrorOf([&] { fresh.po.GetArg(2); }), EndsWith("invalid index 2"));
}

TEST(ParseOptionsTest, GetArgDuringUnwindingGivesAnEmptyArgument) {
  Options options;
  options.Read({"prog", "a"});
  std::string arg = "unset";
  StderrCapture capture;
  // Index 2 is one past the only argument. An exception leaving a destructor during unwinding
  // would end the program, so the error is written to stderr and an empty text comes back. The
  // "unset" preset proves that the call did return.
  tarvel::testing::WhileUnwinding([&] { arg = options.po.GetArg(2); });
  EXPECT_EQ(arg, "");
  EXPECT_THAT(capture.Stop(), HasSubstr(") ParseOptions::GetArg, invalid index 2\n"));
}

TEST(ParseOptionsTest, EscapeForShell) {
  // Plain texts stay bare and others get single quotes. A text with a single quote gets double
  // quotes, unless it also holds a double quote, '$', a backtick or a backslash, which keep a
  // meaning inside them. Then each single quote becomes '\'': close the quotes, add an escaped
  // quote, open them again.
  struct Case {
    const char* text;
    const char* escaped;
  } cases[] = {
      {"a/b-c.txt", "a/b-c.txt"},
      {"[x]~#^_+=:.,", "[x]~#^_+=:.,"},
      {"", "''"},
      {"it's", "\"it's\""},
      {"it's \"x\"", "'it'\\''s \"x\"'"},
      {"a b", "'a b'"},
      {"$HOME's", "'$HOME'\\''s'"},
      {"gunzip -c x.gz|", "'gunzip -c x.gz|'"},
      {"`x`'s", "'`x`'\\''s'"},
      {"a\\b's", "'a\\b'\\''s'"},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseOptions::EscapeForShell(c.text), c.escaped) << c.text;
}

}  // namespace
}  // namespace kaldi
