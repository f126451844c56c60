#include "sdk/rux/services/context_manager/context_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "sdk/rux/utils/json_text.h"
#include "tests/support/json_parse.h"
#include "tests/support/log_capture.h"

namespace tarvel {
namespace rux {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using testing::ParseJson;
using testing::RecordTexts;
using ::testing::StartsWith;
using testing::StderrCapture;

// Gives each test a manager of its own, so turn numbers start at 1. Construction and destruction
// each write a record, hence the captures around both.
class ContextManagerTest : public ::testing::Test {
 protected:
  ContextManagerTest() {
    StderrCapture quiet;
    manager_ = std::make_unique<ContextManager>();
  }
  ~ContextManagerTest() override {
    StderrCapture quiet;
    // Destroyed here while the capture still stands; left to the member's own destruction, the
    // manager would write its record after the capture had ended.
    manager_.reset();
  }

  // Opens a turn and returns its context.
  Json::Value NextTurn() {
    StderrCapture quiet;
    EXPECT_EQ(manager_->StartTurn(), 0);
    return Context();
  }

  // Needs a started turn: before the first one GetContext returns -1 and the expectation here
  // fails.
  Json::Value Context() {
    Json::Value context;
    EXPECT_EQ(manager_->GetContext(&context), 0);
    return context;
  }

  // Passes on the result and swallows the records; tests that compare the records call the manager
  // directly.
  int SetAppData(const std::string& path, const Json::Value& value) {
    StderrCapture quiet;
    return manager_->SetAppData(path, value);
  }

  // The turn numbers of the history, oldest first.
  std::vector<int> HistoryTurns() {
    StderrCapture capture;
    manager_->DumpAll();
    std::vector<int> turns;
    const std::string prefix = "[rux.ContextInfo] Dump for turn ";
    for (const std::string& text : RecordTexts(capture.Lines())) {
      // Searching backwards from position 0 can match only at the very start, so this is a prefix
      // test. The number is what follows: "Dump for turn 21" yields 21.
      if (text.rfind(prefix, 0) == 0) turns.push_back(std::stoi(text.substr(prefix.size())));
    }
    return turns;
  }

  // The newest turn's service data, read back from its dump.
  Json::Value NewestServiceData() {
    StderrCapture capture;
    manager_->DumpAll();
    const std::string text = capture.Stop();
    const std::string marker = "[rux.ContextInfo] service_data_: ";
    // Turns are dumped oldest first, so the last marker in the text belongs to the newest turn.
    size_t at = text.rfind(marker);
    EXPECT_NE(at, std::string::npos);
    return ParseJson(text.substr(at + marker.size()));
  }

  std::unique_ptr<ContextManager> manager_;
};

TEST(ContextManagerLifeTest, LogsCreationAndDestruction) {
  StderrCapture capture;
  // The factory hands ownership to its caller, so deleting the result at once leaves just the two
  // lifetime records in the capture.
  delete CreateContextManager();
  EXPECT_THAT(RecordTexts(capture.Lines()),
              ElementsAre("[rux.ContextManager] Initialized", "[rux.ContextManager] Destroyed"));
}

TEST_F(ContextManagerTest, NothingIsReadableOrWritableBeforeTheFirstTurn) {
  StderrCapture capture;
  // Preset to a value GetContext would not produce, to show that a failed read leaves the caller's
  // object alone.
  Json::Value context = "untouched";
  EXPECT_EQ(manager_->GetContext(&context), -1);
  EXPECT_EQ(manager_->UpdateContext("svc", "key", 1), -1);
  std::vector<std::string> lines = capture.Lines();
  EXPECT_THAT(
      RecordTexts(lines),
      ElementsAre("[rux.ContextManager] GetContext Session not start!",
                  "[rux.ContextManager] UpdateContext Session not start or empty parameter"));
  // RecordTexts drops the head of a line, so the letter that marks an error has to be checked on
  // the raw lines.
  for (const std::string& line : lines) EXPECT_THAT(line, StartsWith("E"));
  EXPECT_EQ(context, Json::Value("untouched"));
}

TEST_F(ContextManagerTest, AFirstTurnHoldsTheLocaleAndEmptyDialogueMembers) {
  manager_->SetLanguage("en_us");
  StderrCapture capture;
  EXPECT_EQ(manager_->StartTurn(), 0);
  EXPECT_THAT(RecordTexts(capture.Lines()), ElementsAre("[rux.ContextManager] Start turn 1 #t#"));
  // The two dialogue members are present with a null value, not absent, when nothing has been set
  // for them.
  EXPECT_EQ(Context(),
            ParseJson(R"({"locale": "en-us", "qa_control_param": null, "context": null})"));
}

TEST_F(ContextManagerTest, TheLocaleFollowsTheLanguageName) {
  // Three names have a locale of their own and the rest pass through unchanged. "zh_tw" keeps its
  // underscore, so the mapping is a list of known names and not a general swap of "_" for "-".
  const std::pair<const char*, const char*> cases[] = {
      {"zh_hk", "zh-cantonese"}, {"en_us", "en-us"}, {"zh_cn", "zh-cn"},
      {"zh_tw", "zh_tw"},        {"fr_fr", "fr_fr"}, {"", ""},
  };
  for (const auto& [language, locale] : cases) {
    manager_->SetLanguage(language);
    EXPECT_EQ(NextTurn()["locale"], Json::Value(locale)) << language;
  }
}

TEST_F(ContextManagerTest, TheHistoryKeepsTheNewest21Turns) {
  for (int i = 0; i < 25; ++i) NextTurn();
  std::vector<int> expected;
  // Of 25 turns the newest 21 stay, and 25 - 21 + 1 = 5 is the oldest of them.
  for (int turn = 5; turn <= 25; ++turn) expected.push_back(turn);
  EXPECT_THAT(HistoryTurns(), ElementsAreArray(expected));
}

TEST_F(ContextManagerTest, ResetsApplyToTheNextTurnOnly) {
  struct Case {
    std::vector<int> requests;
    // The expected member as JSON text, parsed before it is compared.
    const char* qa_control_param;
    // Without the "[rux.ContextManager] " prefix, which is added before the comparison.
    std::vector<std::string> records;
  };
  // A request is a set of bits, 1 for offline and 2 for online, and requests made before a turn
  // are combined with OR. Asking for 2 twice still means online only, where a sum would give 4,
  // and 1 followed by 2 has the same effect as a single 3.
  const Case cases[] = {
      {{3},
       R"({"offline_reset": true, "online_reset": true})",
       {"ResetDialogue 3", "Start turn 1 #t#", "Reset offline dm this turn",
        "Reset online dm this turn"}},
      {{1},
       R"({"offline_reset": true})",
       {"ResetDialogue 1", "Start turn 1 #t#", "Reset offline dm this turn"}},
      {{2, 2},
       R"({"online_reset": true})",
       {"ResetDialogue 2", "ResetDialogue 2", "Start turn 1 #t#", "Reset online dm this turn"}},
      {{1, 2},
       R"({"offline_reset": true, "online_reset": true})",
       {"ResetDialogue 1", "ResetDialogue 2", "Start turn 1 #t#", "Reset offline dm this turn",
        "Reset online dm this turn"}},
  };
  for (const Case& c : cases) {
    // A new manager for each case, so that no request carries over and the expected record can say
    // turn 1.
    ContextManager manager;
    StderrCapture capture;
    for (int bits : c.requests) manager.ResetDialogue(bits);
    manager.StartTurn();
    Json::Value context;
    manager.GetContext(&context);
    std::vector<std::string> texts = RecordTexts(capture.Lines());
    std::vector<std::string> expected;
    for (const std::string& record : c.records)
      expected.push_back("[rux.ContextManager] " + record);
    EXPECT_EQ(texts, expected) << c.qa_control_param;
    EXPECT_EQ(context["qa_control_param"], ParseJson(c.qa_control_param));

    StderrCapture quiet;
    // The first turn used up the requests, so the second has null here again.
    manager.StartTurn();
    manager.GetContext(&context);
    EXPECT_TRUE(context["qa_control_param"].isNull()) << c.qa_control_param;
  }
}

TEST_F(ContextManagerTest, ControlParamDataReachesTurnsStartedLater) {
  const Json::Value data = ParseJson(R"({"k": 1, "s": "x"})");
  NextTurn();
  StderrCapture capture;
  EXPECT_EQ(manager_->SetAppData("control_param.data", data), 0);
  EXPECT_THAT(RecordTexts(capture.Lines()),
              ElementsAre(R"([rux.ContextManager] SetAppData control_param.data : {"k":1,"s":"x"})",
                          "[rux.ContextManager] Reset control param data"));
  // The turn already open keeps the context it started with; the new data waits for the next one.
  EXPECT_FALSE(Context().isMember("control_param"));

  Json::Value context = NextTurn();
  EXPECT_EQ(context["control_param"]["data"], data);
  // The data set under one path appears in two places, since the turn also puts it into the member
  // that carries the reset flags.
  EXPECT_EQ(context["qa_control_param"]["data"], data);
}

TEST_F(ContextManagerTest, PathsReachMembersAndArrayElements) {
  EXPECT_EQ(SetAppData("hu_token", "token"), 0);
  // Index 0 is not set by anyone and comes out as null in the text, giving [null,5].
  EXPECT_EQ(SetAppData("list[1]", 5), 0);
  EXPECT_EQ(SetAppData("a.b.c", true), 0);
  EXPECT_EQ(SetAppData("qa_control_param.extra", 7), 0);
  manager_->SetLanguage("zh_cn");
  // Compared as text: jsoncpp keeps the array that "[1]" made sparse.
  EXPECT_EQ(JsonToString(NextTurn()),
            R"({"a":{"b":{"c":true}},"context":null,"hu_token":"token","list":[null,5],)"
            R"("locale":"zh-cn","qa_control_param":{"extra":7}})");
}

TEST_F(ContextManagerTest, AWholeObjectReplacesTheApplicationData) {
  EXPECT_EQ(SetAppData("old", 1), 0);
  // The path "." stands for the whole application data: "old" disappears, while the members that
  // the turn itself supplies are still added.
  EXPECT_EQ(SetAppData(".", ParseJson(R"({"new": 2})")), 0);
  EXPECT_EQ(NextTurn(), ParseJson(R"({"new": 2, "locale": "", "qa_control_param": null,
                                  "context": null})"));
}

TEST_F(ContextManagerTest, AnEmptyPathChangesNothing) {
  const Json::Value before = NextTurn();
  StderrCapture capture;
  EXPECT_EQ(manager_->SetAppData("", "value"), -1);
  std::vector<std::string> lines = capture.Lines();
  EXPECT_THAT(RecordTexts(lines),
              ElementsAre("[rux.ContextManager] Error/empty json path provided"));
  // An empty path fails with -1 like other refusals, but is logged at info level and not as an
  // error.
  EXPECT_THAT(lines[0], StartsWith("I"));
  EXPECT_EQ(NextTurn(), before);
}

// Application data comes from the host: a path that runs through a value of
// the wrong kind is refused, and later turns still start.
TEST_F(ContextManagerTest, HostilePathsAreRefusedAndLeaveTheDataAsItWas) {
  struct Case {
    const char* path;
    Json::Value value;
    const char* reason;  // a prefix: jsoncpp words some of them
  };
  // The paths fail against the data set up in the loop: "name" is a text, "list" an array and
  // "control_param.data" a text. So "name.first" asks a text for a member, and "list.member" asks
  // an array for one.
  const Case cases[] = {
      {".", "text", "the application data must be a JSON object"},
      {".", ParseJson("[1, 2]"), "the application data must be a JSON object"},
      {"[0]", 1, "in Json::Value::operator[](ArrayIndex)"},
      {"control_param", "text", "\"control_param\" must be a JSON object"},
      {"control_param", ParseJson("[1]"), "\"control_param\" must be a JSON object"},
      {"control_param[0]", 1, "in Json::Value::operator[](ArrayIndex)"},
      {"qa_control_param", "text", "\"qa_control_param\" must be a JSON object"},
      {"name.first", "x", "in Json::Value::resolveReference"},
      {"name[0]", "x", "in Json::Value::operator[](ArrayIndex)"},
      {"list.member", "x", "in Json::Value::resolveReference"},
      {"control_param.data.inner", 1, "in Json::Value::resolveReference"},
  };
  for (const Case& c : cases) {
    ContextManager manager;
    StderrCapture capture;
    ASSERT_EQ(manager.SetAppData("name", "text"), 0);
    ASSERT_EQ(manager.SetAppData("list", ParseJson("[1]")), 0);
    ASSERT_EQ(manager.SetAppData("control_param.data", "plain"), 0);
    manager.StartTurn();
    Json::Value before;
    manager.GetContext(&before);
    capture.Stop();

    StderrCapture refused;
    // Neither success nor refusal, so a call that threw could not pass for a refusal.
    int result = -2;
    EXPECT_NO_THROW(result = manager.SetAppData(c.path, c.value)) << c.path;
    EXPECT_EQ(result, -1) << c.path;
    std::vector<std::string> lines = refused.Lines();
    // The first record announces the call with its path and value; the second gives the refusal.
    ASSERT_EQ(lines.size(), 2u) << c.path;
    EXPECT_THAT(lines[1], StartsWith("E"));
    EXPECT_THAT(RecordTexts(lines)[1], StartsWith(std::string("[rux.ContextManager] SetAppData ") +
                                                  c.path + " rejected: " + c.reason));

    StderrCapture quiet;
    // Requesting both resets makes the next turn write into "qa_control_param", which would go
    // wrong if a value of another kind had been stored there.
    manager.ResetDialogue(3);
    EXPECT_NO_THROW(EXPECT_EQ(manager.StartTurn(), 0)) << c.path;
    Json::Value after;
    manager.GetContext(&after);
    // Apart from the two flags just requested, the new context must equal the one from before the
    // refused call. Indexing the null member turns it into an object.
    before["qa_control_param"]["offline_reset"] = true;
    before["qa_control_param"]["online_reset"] = true;
    EXPECT_EQ(after, before) << c.path;
  }
}

TEST_F(ContextManagerTest, PathsOfMoreThanAThousandStepsAreRefused) {
  std::string path = "a";
  // The first "a" plus 999 more makes exactly 1000 steps, the longest path accepted. The "[0]"
  // appended further down is step 1001.
  for (int step = 2; step <= 1000; ++step) path += ".a";
  // Only the steps of the path count towards the limit: the value adds more levels below the last
  // step and is still accepted.
  EXPECT_EQ(SetAppData(path, ParseJson(R"({"deep": [1, {"x": 2}]})")), 0);
  EXPECT_EQ(NextTurn()["a"]["a"]["a"].type(), Json::objectValue);

  StderrCapture capture;
  EXPECT_EQ(manager_->SetAppData(path + "[0]", 1), -1);
  std::vector<std::string> texts = RecordTexts(capture.Lines());
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1], "[rux.ContextManager] SetAppData " + path +
                          "[0] rejected: the path has more than 1000 steps");
}

// jsoncpp writes every element below the highest index, so far indexes
// would make each later context gigabytes long when written out: the indexes
// of one path may create at most 65536 elements together.
TEST_F(ContextManagerTest, PathsCreatingMoreThan65536ArrayElementsAreRefused) {
  // Index 65535 creates elements 0 to 65535, which is 65536 and just allowed. The limit holds for
  // each path by itself, so the calls that follow start from zero again.
  EXPECT_EQ(SetAppData("list[65535]", 1), 0);
  EXPECT_EQ(SetAppData("near[2]", 1), 0);
  // Each index counts as itself plus one, and the counts are added: 32768 + 32768 = 65536, again
  // just allowed.
  EXPECT_EQ(SetAppData("pair[32767][32767]", 1), 0);
  std::string many_steps = "many";
  // With the name this makes 1000 steps, which the step limit permits, so the refusal has to come
  // from the element count.
  for (int step = 0; step < 999; ++step) many_steps += "[65535]";
  // "twice" needs 32769 + 32768 = 65537 elements, one too many, and "b" shows that indexes add up
  // across a member step. 4294967296 is 2^32, which would become 0 if cut to 32 bits, and the
  // index of twenty nines does not fit in 64 bits either.
  for (const std::string& path :
       {std::string("list[65536]"), std::string("far[4000000000]"),
        std::string("wraps[4294967296]"), std::string("a[0].b[99999999999999999999]"),
        std::string("twice[32768][32767]"), std::string("b[40000].c[30000]"), many_steps}) {
    StderrCapture capture;
    EXPECT_EQ(manager_->SetAppData(path, 1), -1) << path;
    std::vector<std::string> texts = RecordTexts(capture.Lines());
    ASSERT_EQ(texts.size(), 2u) << path;
    EXPECT_EQ(texts[1], "[rux.ContextManager] SetAppData " + path +
                            " rejected: the array indexes of the path would create more than "
                            "65536 elements");
  }
  const Json::Value context = NextTurn();
  EXPECT_EQ(context["list"].size(), 65536u);
  EXPECT_EQ(context["pair"].size(), 32768u);
  // A refused path leaves nothing behind, not even its beginning: "a[0]" alone would be within the
  // limit, yet "a" must not exist.
  for (const char* refused : {"far", "wraps", "a", "twice", "b", "many"}) {
    EXPECT_FALSE(context.isMember(refused)) << refused;
  }
}

// jsoncpp's path parser would add empty steps without end at a zero byte.
TEST_F(ContextManagerTest, PathsHoldingAZeroByteAreRefused) {
  const std::string path("control_param\0data", 18);
  StderrCapture capture;
  EXPECT_EQ(manager_->SetAppData(path, 1), -1);
  std::vector<std::string> lines = capture.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[1], StartsWith("E"));
  EXPECT_EQ(RecordTexts(lines)[1],
            "[rux.ContextManager] SetAppData control_param\\x00data rejected: the path holds a "
            "zero byte");  // the log writes the byte escaped
  EXPECT_FALSE(NextTurn().isMember("control_param"));
}

TEST_F(ContextManagerTest, ServiceDataGoesToTheNewestTurn) {
  NextTurn();
  StderrCapture capture;
  EXPECT_EQ(manager_->UpdateContext("ONLINE", "dmDomain", "weather"), 0);
  EXPECT_EQ(manager_->UpdateContext("ONLINE", "asrOutput", "hello"), 0);
  EXPECT_EQ(manager_->UpdateContext("OTHER", "queryTime", 1234), 0);
  EXPECT_EQ(manager_->UpdateContext("", "key", 1), -1);
  EXPECT_EQ(manager_->UpdateContext("svc", "", 1), -1);
  // Successful updates write no record, so the two refusals, for an empty service and an empty
  // key, are all there is.
  EXPECT_THAT(
      RecordTexts(capture.Lines()),
      ElementsAre("[rux.ContextManager] UpdateContext Session not start or empty parameter",
                  "[rux.ContextManager] UpdateContext Session not start or empty parameter"));

  EXPECT_EQ(NewestServiceData(),
            ParseJson(R"({"ONLINE": {"dmDomain": "weather", "asrOutput": "hello"},
                                           "OTHER": {"queryTime": 1234}})"));
  // "queryTime" was stored under a service, yet it also shows at the top level of the turn's
  // context.
  EXPECT_EQ(Context()["queryTime"], Json::Value(1234));

  NextTurn();
  // Service data belongs to one turn and is not carried into the next.
  EXPECT_TRUE(NewestServiceData().isNull());
  EXPECT_FALSE(Context().isMember("queryTime"));
}

TEST_F(ContextManagerTest, DumpWritesEachTurnWithItsDocuments) {
  NextTurn();
  StderrCapture capture;
  manager_->DumpAll();
  const std::string text = capture.Stop();
  EXPECT_THAT(text, HasSubstr("] [rux.ContextInfo] Dump for turn 1\n"));
  // A turn without any application data still dumps an object under this label, spread over
  // several lines, whereas service data that was not written is null.
  EXPECT_THAT(text, HasSubstr("] [rux.ContextInfo] control_param: {\n"));
  EXPECT_THAT(text, HasSubstr("] [rux.ContextInfo] service_data_: null\n"));
}

TEST_F(ContextManagerTest, TurnsFromManyThreadsAreNumberedWithoutGaps) {
  StderrCapture quiet;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Reads and writes are mixed in to run against turns opened by the other threads. Their
    // results go unchecked, because which turn they meet depends on timing.
    threads.emplace_back([this] {
      for (int i = 0; i < 50; ++i) {
        manager_->StartTurn();
        Json::Value context;
        manager_->GetContext(&context);
        manager_->UpdateContext("svc", "asrOutput", i);
        manager_->SetAppData("count", i);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Ends this capture before HistoryTurns opens its own to read the dump.
  quiet.Stop();
  std::vector<int> expected;
  // Four threads with 50 turns each make 200; a lost or doubled number would show among the 21
  // kept, 180 to 200.
  for (int turn = 180; turn <= 200; ++turn) expected.push_back(turn);
  EXPECT_THAT(HistoryTurns(), ElementsAreArray(expected));
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
