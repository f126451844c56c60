/*
 * Tests how a request is held against the keys registered for its service type and intent.
 * Registering a service type fills the specs, CheckParams then accepts a request or logs the first
 * rule it breaks, and ExtractParams copies out just the listed keys. The specs sit in a
 * process-wide instance and outlast each test, so tests share them and the first spec for a pair
 * must stay in force. MakeResult and MakeCallback, tested last, shape reply records and need no
 * specs.
 */
#include "sdk/rux/framework/param_utils.h"

#include <gtest/gtest.h>

#include "quenlo6/rux_keys.h"
#include "sdk/rux/framework/service_param_repo.h"
#include "tests/support/log_capture.h"

namespace tarvel {
namespace rux {
namespace {

using testing::RecordTexts;
using testing::StderrCapture;

class ParamUtilsTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, since CheckParams answers "unknown" for a type
  // that has no specs yet. Running it again in a repeated run is harmless, because a second
  // registration changes nothing.
  static void SetUpTestSuite() {
    for (const std::string* type :
         {&TARVEL_RUX_ONLINE_ONEBOX, &TARVEL_RUX_ONLINE_TTS, &TARVEL_RUX_NETWORK_MANAGER}) {
      ServiceParamRepo::Instance().Register(*type);
    }
  }

  // The records a failing check writes, without their prefixes.
  static std::vector<std::string> Check(const std::string& type, const Parameter& request,
                                        bool expected) {
    // The verdict is checked here, so callers just compare the returned records. A passing check
    // is expected to return none.
    StderrCapture capture;
    EXPECT_EQ(ParamUtils::Instance().CheckParams(type, request), expected);
    return RecordTexts(capture.Lines());
  }
};

// One row of the expected rules: accepted keys may be left out, mandatory ones may not. Keys are
// held as pointers to the global key strings, and the test below compares those addresses rather
// than the text.
struct SpecCase {
  const std::string* type;
  const std::string* intent;
  std::vector<const std::string*> accepted;
  std::vector<const std::string*> mandatory;
};

// For each row, a request with every listed key must pass. Then each unlisted key is added alone
// and must be refused by name, and each mandatory key is removed alone and must be missed.
// TARVEL_RUX_ONLINE_TTS with SET_PARAM, for example, lists 3 of the 21 keys, which leaves 18
// refusals to check.
TEST_F(ParamUtilsTest, EveryIntentAcceptsExactlyItsKeys) {
  const SpecCase cases[] = {
      {&TARVEL_RUX_NETWORK_MANAGER,
       &TARVEL_RUX_NETWORK_BIND,
       {&TARVEL_RUX_HOST_NAME, &TARVEL_RUX_NETWORK_BIND_INTERFACE, &TARVEL_RUX_NETWORK_BIND_IP},
       {}},
      {&TARVEL_RUX_NETWORK_MANAGER, &TARVEL_RUX_SET_GET_HOST_IP_MAP, {&TARVEL_RUX_HOST_IP_MAP}, {}},
      {&TARVEL_RUX_ONLINE_ONEBOX, &TARVEL_RUX_CANCEL, {}, {}},
      {&TARVEL_RUX_ONLINE_ONEBOX, &TARVEL_RUX_STOP, {}, {}},
      {&TARVEL_RUX_ONLINE_ONEBOX, &TARVEL_RUX_FEED_SPEECH, {}, {&TARVEL_RUX_AUDIO_BUF}},
      {&TARVEL_RUX_ONLINE_ONEBOX,
       &TARVEL_RUX_SET_PARAM,
       {&TARVEL_RUX_ASR_HOTWORD, &TARVEL_RUX_CALLBACK, &TARVEL_RUX_ENABLE_CB_PARTIAL,
        &TARVEL_RUX_ENABLE_CB_VOLUME, &TARVEL_RUX_REMOTE_END_SILENCE,
        &TARVEL_RUX_REMOTE_START_SILENCE, &TARVEL_RUX_RETURN_RAW_FINAL,
        &TARVEL_RUX_RETURN_RAW_PARTIAL, &TARVEL_RUX_ONLINE_ASR_MODE,
        &TARVEL_RUX_PARTIAL_MATCH_KEYWORDS, &TARVEL_RUX_PERFECT_MATCH_KEYWORDS},
       {}},
      {&TARVEL_RUX_ONLINE_ONEBOX,
       &TARVEL_RUX_START,
       {&TARVEL_RUX_AUDIO_BUF, &TARVEL_RUX_USE_OLD_CONTEXT},
       {}},
      {&TARVEL_RUX_ONLINE_TTS, &TARVEL_RUX_FEED_TEXT, {}, {&TARVEL_RUX_TEXT}},
      {&TARVEL_RUX_ONLINE_TTS, &TARVEL_RUX_READ, {}, {&TARVEL_RUX_AUDIO_BUF}},
      {&TARVEL_RUX_ONLINE_TTS,
       &TARVEL_RUX_SET_PARAM,
       {&TARVEL_RUX_LANGUAGE, &TARVEL_RUX_SPEAKER, &TARVEL_RUX_SPEED},
       {}},
      {&TARVEL_RUX_ONLINE_TTS, &TARVEL_RUX_GET_SPEAKER, {}, {}},
      {&TARVEL_RUX_ONLINE_TTS, &TARVEL_RUX_START, {}, {}},
      {&TARVEL_RUX_ONLINE_TTS, &TARVEL_RUX_STOP, {}, {}},
  };
  // A key named in a row above should also appear here, or it is not tried against the intents
  // that must refuse it.
  const std::vector<const std::string*> every_key = {&TARVEL_RUX_HOST_NAME,
                                                     &TARVEL_RUX_NETWORK_BIND_INTERFACE,
                                                     &TARVEL_RUX_NETWORK_BIND_IP,
                                                     &TARVEL_RUX_HOST_IP_MAP,
                                                     &TARVEL_RUX_AUDIO_BUF,
                                                     &TARVEL_RUX_ASR_HOTWORD,
                                                     &TARVEL_RUX_CALLBACK,
                                                     &TARVEL_RUX_ENABLE_CB_PARTIAL,
                                                     &TARVEL_RUX_ENABLE_CB_VOLUME,
                                                     &TARVEL_RUX_REMOTE_END_SILENCE,
                                                     &TARVEL_RUX_REMOTE_START_SILENCE,
                                                     &TARVEL_RUX_RETURN_RAW_FINAL,
                                                     &TARVEL_RUX_RETURN_RAW_PARTIAL,
                                                     &TARVEL_RUX_USE_OLD_CONTEXT,
                                                     &TARVEL_RUX_ONLINE_ASR_MODE,
                                                     &TARVEL_RUX_PARTIAL_MATCH_KEYWORDS,
                                                     &TARVEL_RUX_PERFECT_MATCH_KEYWORDS,
                                                     &TARVEL_RUX_TEXT,
                                                     &TARVEL_RUX_LANGUAGE,
                                                     &TARVEL_RUX_SPEAKER,
                                                     &TARVEL_RUX_SPEED};
  // A correctly typed value for each key a request may carry.
  auto with_key = [](Parameter* request, const std::string& key) {
    char byte = 0;
    if (key == TARVEL_RUX_AUDIO_BUF) {
      request->SetParam(key, Buf(&byte, 1));
    } else if (key == TARVEL_RUX_CALLBACK) {
      // The cast picks the callback type; a bare nullptr would fit a callback key or a handle key.
      request->SetParam(key, static_cast<CallBackBase*>(nullptr));
    } else if (key == TARVEL_RUX_ASR_HOTWORD || key == TARVEL_RUX_PARTIAL_MATCH_KEYWORDS ||
               key == TARVEL_RUX_PERFECT_MATCH_KEYWORDS) {
      request->SetParam(key, std::vector<std::string>{"w"});
    } else if (key == TARVEL_RUX_ENABLE_CB_PARTIAL || key == TARVEL_RUX_ENABLE_CB_VOLUME ||
               key == TARVEL_RUX_RETURN_RAW_FINAL || key == TARVEL_RUX_RETURN_RAW_PARTIAL ||
               key == TARVEL_RUX_USE_OLD_CONTEXT) {
      request->SetParam(key, true);
    } else if (key == TARVEL_RUX_REMOTE_END_SILENCE || key == TARVEL_RUX_REMOTE_START_SILENCE) {
      request->SetParam(key, 500);
    } else {
      request->SetParam(key, "text");
    }
  };
  for (const SpecCase& c : cases) {
    // Adds the pair to each failure message, as the assertions in the loop look the same for every
    // row.
    SCOPED_TRACE(*c.type + " " + *c.intent);
    Parameter full(*c.intent);
    for (const std::string* key : c.mandatory) with_key(&full, *key);
    for (const std::string* key : c.accepted) with_key(&full, *key);
    // These two general keys appear in no row, yet every intent must let them through.
    full.SetParam(TARVEL_RUX_USER_HANDLE, nullptr);
    full.SetParam(TARVEL_RUX_TO_CHILD_SERVICE, "child");
    EXPECT_TRUE(Check(*c.type, full, true).empty());

    for (const std::string* key : every_key) {
      // Finds by address, so both tables have to point at the same key objects; a copy of a key
      // with equal text would count as unlisted.
      bool listed = std::find(c.accepted.begin(), c.accepted.end(), key) != c.accepted.end() ||
                    std::find(c.mandatory.begin(), c.mandatory.end(), key) != c.mandatory.end();
      if (listed) continue;
      // Starting from a copy of the full request keeps each probe to a single difference, so the
      // one expected record can have just one cause.
      Parameter extra = full;
      with_key(&extra, *key);
      EXPECT_EQ(Check(*c.type, extra, false),
                std::vector<std::string>{"Parameter " + *key + " in (" + *c.type + ", " +
                                         *c.intent + ") is not supported"});
    }
    for (const std::string* key : c.mandatory) {
      Parameter missing = full;
      missing.DropParam(*key);
      EXPECT_EQ(Check(*c.type, missing, false),
                std::vector<std::string>{"Mandatory parameter " + *key + " is not given"});
    }
  }
}

// A registered type with an intent it has no rules for and a type with no rules at all give the
// same kind of record. NO_SUCH_SERVICE stays unknown even if TypeWithoutRowsIsWarned ran first,
// since registering it adds no intents.
TEST_F(ParamUtilsTest, IntentWithoutRulesIsUnknown) {
  EXPECT_EQ(Check(TARVEL_RUX_ONLINE_TTS, Parameter(TARVEL_RUX_GET_PARAM), false),
            std::vector<std::string>{"(TARVEL_RUX_ONLINE_TTS, TARVEL_RUX_GET_PARAM) is unknown"});
  EXPECT_EQ(Check("NO_SUCH_SERVICE", Parameter(TARVEL_RUX_START), false),
            std::vector<std::string>{"(NO_SUCH_SERVICE, TARVEL_RUX_START) is unknown"});
}

TEST_F(ParamUtilsTest, UntypedValueFailsTheTypeCheck) {
  Parameter request(TARVEL_RUX_SET_PARAM);
  // Indexing alone inserts the key with an undefined value, a state that SetParam with a plain
  // value does not leave behind.
  request[TARVEL_RUX_SPEED];
  EXPECT_EQ(Check(TARVEL_RUX_ONLINE_TTS, request, false),
            std::vector<std::string>{"Parameter TARVEL_RUX_SPEED has wrong type of value: "
                                     "expected = string given = undefined"});
}

// Pins the order of the rules: mandatory keys, then support, then types. The request breaks
// several at once and is repaired step by step, so each check uncovers the next failure. SPEED is
// both unsupported and untyped, but is reported as unsupported; USER_HANDLE shows its type error
// once SPEED is gone.
TEST_F(ParamUtilsTest, OnlyTheFirstFailureIsReportedInRuleOrder) {
  Parameter request(TARVEL_RUX_FEED_TEXT);
  request[TARVEL_RUX_SPEED];  // unsupported and untyped
  EXPECT_EQ(Check(TARVEL_RUX_ONLINE_TTS, request, false),
            std::vector<std::string>{"Mandatory parameter TARVEL_RUX_TEXT is not given"});
  request.SetParam(TARVEL_RUX_TEXT, "hello");
  request[TARVEL_RUX_USER_HANDLE];  // untyped general key, checked after support
  EXPECT_EQ(Check(TARVEL_RUX_ONLINE_TTS, request, false),
            std::vector<std::string>{
                "Parameter TARVEL_RUX_SPEED in (TARVEL_RUX_ONLINE_TTS, TARVEL_RUX_FEED_TEXT) is "
                "not supported"});
  request.DropParam(TARVEL_RUX_SPEED);
  EXPECT_EQ(Check(TARVEL_RUX_ONLINE_TTS, request, false),
            std::vector<std::string>{"Parameter TARVEL_RUX_USER_HANDLE has wrong type of value: "
                                     "expected = Handle given = undefined"});
}

// STOP has a spec already, so this attempt to list TEXT for it must be dropped without a record.
// If it took effect, EveryIntentAcceptsExactlyItsKeys would also fail whenever it ran later,
// because it expects TEXT to be refused for STOP.
TEST_F(ParamUtilsTest, RegisteringAgainChangesNothing) {
  StderrCapture capture;
  ServiceParamRepo::Instance().Register(TARVEL_RUX_ONLINE_ONEBOX);
  ParamUtils::Instance().RegisterSpec(TARVEL_RUX_ONLINE_ONEBOX, TARVEL_RUX_STOP, {TARVEL_RUX_TEXT},
                                      {});
  EXPECT_EQ(capture.Stop(), "");
  Parameter stop(TARVEL_RUX_STOP);
  EXPECT_TRUE(ParamUtils::Instance().CheckParams(TARVEL_RUX_ONLINE_ONEBOX, stop));
}

// A type that has no rules is not an error for the caller; the one sign is this record.
TEST_F(ParamUtilsTest, TypeWithoutRowsIsWarned) {
  StderrCapture capture;
  ServiceParamRepo::Instance().Register("NO_SUCH_SERVICE");
  EXPECT_EQ(RecordTexts(capture.Lines()),
            std::vector<std::string>{"No intents available for service 'NO_SUCH_SERVICE'"});
}

TEST_F(ParamUtilsTest, MergedSpecUnitesChildrenSortedOnce) {
  // Specs stay for the life of the process, so every run of this test uses
  // an intent of its own.
  static int run = 0;
  const std::string intent = "MERGE_INTENT_" + std::to_string(++run);
  ParamUtils& utils = ParamUtils::Instance();
  // K_B is listed by both children, so the merge meets a duplicate. CHILD_C gets no spec at all:
  // it must be logged and passed over while the other two are still merged.
  utils.RegisterSpec("CHILD_A", intent, {"K_M"}, {"K_Z", "K_B"});
  utils.RegisterSpec("CHILD_B", intent, {}, {"K_B", "K_A"});
  StderrCapture capture;
  utils.RegisterMergedSpec("PARENT", intent, {"CHILD_A", "CHILD_B", "CHILD_C"});
  EXPECT_EQ(RecordTexts(capture.Lines()),
            std::vector<std::string>{"Parameters for (CHILD_C, " + intent + ") not registered"});

  // Indexing is enough here, as extraction goes by key and these made-up keys need no typed value.
  // K_M and K_Z come from CHILD_A and K_A from CHILD_B, so all three survive just if both children
  // were merged. K_B is not in the request and must not be added to the result.
  Parameter request(intent);
  request["K_M"];
  request["K_A"];
  request["K_Z"];
  Parameter extracted = utils.ExtractParams(request, "PARENT");
  EXPECT_EQ(extracted.GetParamKeys(), (std::vector<std::string>{"K_A", "K_M", "K_Z"}));

  // An empty list of children would leave nothing to extract, so the count of 3 shows that the
  // first merge still holds.
  utils.RegisterMergedSpec("PARENT", intent, {});  // already has a spec
  EXPECT_EQ(utils.ExtractParams(request, "PARENT").GetParamKeys().size(), 3u);
}

// Extraction is stricter than checking. CheckParams lets USER_HANDLE through for every intent, but
// it is not among the keys listed for SET_PARAM, so it is left out with a record just like the
// unsupported TEXT.
TEST_F(ParamUtilsTest, ExtractKeepsOnlyListedKeys) {
  Parameter request(TARVEL_RUX_SET_PARAM);
  request.SetParam(TARVEL_RUX_SPEAKER, "voice");
  request.SetParam(TARVEL_RUX_TEXT, "dropped");
  request.SetParam(TARVEL_RUX_USER_HANDLE, nullptr);
  StderrCapture capture;
  Parameter out = ParamUtils::Instance().ExtractParams(request, TARVEL_RUX_ONLINE_TTS);
  EXPECT_EQ(out.GetIntent(), TARVEL_RUX_SET_PARAM);
  EXPECT_EQ(out.GetParamKeys(), std::vector<std::string>{TARVEL_RUX_SPEAKER});
  EXPECT_EQ(RecordTexts(capture.Lines()),
            (std::vector<std::string>{"Parameter TARVEL_RUX_TEXT skipped ...",
                                      "Parameter TARVEL_RUX_USER_HANDLE skipped ..."}));
}

// Uses plain TEST under a suite name of its own, as gtest does not allow TEST and TEST_F in one
// suite. The result record is reused: the old code 5 gives way to success, the handle comes from
// the request, and unrelated entries such as CB_INFO stay.
TEST(ParamUtilsRecordTest, MakeResultResetsCodeAndEchoesHandle) {
  int host_object = 0;
  Parameter request(TARVEL_RUX_START);
  request.SetParam(TARVEL_RUX_USER_HANDLE, static_cast<void*>(&host_object));
  Parameter result;
  result.SetParam(TARVEL_RUX_ERROR_CODE, 5);
  result.SetParam(TARVEL_RUX_CB_INFO, "kept");
  ParamUtils::MakeResult(request, &result);
  EXPECT_EQ(result.GetIntent(), TARVEL_RUX_RESULT);
  EXPECT_EQ(result.GetParam(TARVEL_RUX_ERROR_CODE).AsInt(), TARVEL_RUX_SUCCESS);
  EXPECT_EQ(result.GetParam(TARVEL_RUX_USER_HANDLE).AsHandle(), &host_object);
  EXPECT_EQ(result.GetParam(TARVEL_RUX_CB_INFO).AsString(), "kept");
  // A null result must be tolerated; the test passes here by not crashing.
  ParamUtils::MakeResult(request, nullptr);

  Parameter plain;
  // Without a request there is no handle to echo, so the error code is the sole entry.
  ParamUtils::MakeResult(&plain);
  EXPECT_EQ(plain.GetParamKeys(), std::vector<std::string>{TARVEL_RUX_ERROR_CODE});
}

// The one-argument form leaves the entries alone: a handle already present stays, and a missing
// one is not added. The form that takes a request copies the handle from it, so the host can match
// the callback to its own object.
TEST(ParamUtilsRecordTest, MakeCallbackSetsOnlyTheIntent) {
  int host_object = 0;
  Parameter callback;
  callback.SetParam(TARVEL_RUX_USER_HANDLE, static_cast<void*>(&host_object));
  ParamUtils::MakeCallback(&callback);
  EXPECT_EQ(callback.GetIntent(), TARVEL_RUX_CB_INTENT);
  EXPECT_EQ(callback.GetParamKeys(), std::vector<std::string>{TARVEL_RUX_USER_HANDLE});
  Parameter bare;
  ParamUtils::MakeCallback(&bare);
  EXPECT_FALSE(bare.HasParam(TARVEL_RUX_USER_HANDLE));

  Parameter request(TARVEL_RUX_START);
  request.SetParam(TARVEL_RUX_USER_HANDLE, static_cast<void*>(&host_object));
  Parameter echoed;
  ParamUtils::MakeCallback(request, &echoed);
  EXPECT_EQ(echoed.GetParam(TARVEL_RUX_USER_HANDLE).AsHandle(), &host_object);
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
