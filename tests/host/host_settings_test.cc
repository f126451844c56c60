/*
 * Checks the settings a host makes for the SDK (configuration path, log switch and character set)
 * and the shared last answer. The settings are globals that outlast a test, so the tests that
 * change the log switch or the character set put them back at their end. The last answer is
 * written and read by several threads at once to show that a reader gets one whole text.
 */
#include "host/host_settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/code_page.h"

namespace tarvel {
namespace rux {
namespace {

TEST(HostSettingsTest, EmptyConfigPathLeavesThePath) {
  SetSdkConfigPath("/opt/quenlo6/host");
  SetSdkConfigPath("");
  SetSdkConfigPath(nullptr);
  EXPECT_EQ(g_config_path, "/opt/quenlo6/host");
  SetSdkConfigPath("/srv/other");
  EXPECT_EQ(g_config_path, "/srv/other");
}

TEST(HostSettingsTest, LogSwitchAndCharset) {
  EXPECT_TRUE(g_log_on);
  SetSdkLogOn(false);
  EXPECT_FALSE(g_log_on);
  SetSdkLogOn(true);
  EXPECT_TRUE(g_log_on);

  EXPECT_FALSE(SetSdkHostCharset("NO-SUCH-CHARSET"));
  EXPECT_FALSE(SetSdkHostCharset(nullptr));
  EXPECT_TRUE(SetSdkHostCharset("CP936"));
  EXPECT_EQ(HostCharset(), "CP936");
  EXPECT_TRUE(SetSdkHostCharset("UTF-8"));
}

// A host's character set must write ASCII as the same single bytes, so that
// zero-terminated texts, keys and paths stay whole; a refused name keeps the
// set in use.
TEST(HostSettingsTest, RefusesCharsetsThatChangeAsciiText) {
  struct Case {
    const char* charset;
    bool accepted;
  };
  const Case cases[] = {
      {"", false},          {"UTF-16", false},      {"UTF-16LE", false}, {"UTF-32", false},
      {"UTF-7", false},     {"IBM037", false},      {"CP936", true},     {"GB18030", true},
      {"ISO-8859-1", true}, {"WINDOWS-1252", true}, {"UTF-8", true},
  };
  // GBK is not in the table, so the name reported afterwards tells a refusal from a change.
  ASSERT_TRUE(SetSdkHostCharset("GBK"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.charset);
    EXPECT_EQ(c.accepted, SetSdkHostCharset(c.charset));
    EXPECT_EQ(c.accepted ? std::string(c.charset) : "GBK", HostCharset());
    EXPECT_EQ("ab", Utf8ToAnsi("ab"));
    // Checked only after a refusal, when GBK is still in use; an accepted ISO-8859-1 could not
    // write these characters.
    if (!c.accepted) {
      EXPECT_EQ("你好", AnsiToUtf8(Utf8ToAnsi("你好")));
    }
    ASSERT_TRUE(SetSdkHostCharset("GBK"));
  }
  ASSERT_TRUE(SetSdkHostCharset("UTF-8"));
}

TEST(LastAnswerTest, ReadersSeeOnlyWholeAnswers) {
  // The texts differ in length and letters, so a mixture of two would not be in the allowed set.
  const std::vector<std::string> answers = {"", std::string(300, 'a'), std::string(500, 'b'),
                                            "今天天气很好"};
  const std::set<std::string> allowed(answers.begin(), answers.end());
  std::vector<std::thread> threads;
  for (int writer = 0; writer < 3; ++writer) {
    threads.emplace_back([&, writer] {
      for (int i = 0; i < 2000; ++i) {
        if (i % 7 == 0) {
          g_last_answer.Clear();
        } else {
          // The writer's number shifts the choice, so writers collide with different texts: at i =
          // 1 they set answers 1, 2 and 3.
          g_last_answer.Set(answers[(i + writer) % answers.size()]);
        }
      }
    });
  }
  std::atomic<int> torn{0};
  for (int reader = 0; reader < 3; ++reader) {
    threads.emplace_back([&] {
      // Counted locally and added once, so the readers share no counter while they race.
      int bad = 0;
      for (int i = 0; i < 2000; ++i) bad += allowed.count(g_last_answer.Get()) == 0 ? 1 : 0;
      torn += bad;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(torn, 0);
  g_last_answer.Set("最后");
  EXPECT_EQ(g_last_answer.Get(), "最后");
  g_last_answer.Clear();
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
