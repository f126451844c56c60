/*
 * Holds the key vocabulary against a second copy written by hand, so that a changed spelling, a
 * changed type or a lost registration fails here. Two tables feed two tests: one compares each
 * constant with its literal name, the other asks the process-wide type registry for the type of
 * that name. Fixed totals guard the tables themselves. The remaining tests pin the numbering of
 * the result codes and of the value types, and the lookup and registration rules of the registry.
 * Tests here share that registry, so whatever one registers stays visible to the others.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "quenlo6/rux_keys.h"
#include "sdk/rux/framework/debug_config_keys.h"
#include "sdk/rux/framework/dir_entries_keys.h"
#include "sdk/rux/framework/param_config_keys.h"
#include "sdk/rux/framework/param_type_registry.h"
#include "sdk/rux/framework/rux_param_buddy_keys.h"

namespace tarvel {
namespace rux {
namespace {

// Every name of the vocabulary, written out by hand, with the value type it
// must be registered with; "undefined" marks the untyped names (intents,
// service types and callback kinds).
struct ExpectedKey {
  // A pointer, so building the table does not read the string; that happens when a test runs,
  // after the constants have been initialized.
  const std::string* constant;
  // The literal spelling, kept apart from the constant so that the two can disagree.
  const char* name;
  const char* type;
};

// 74 rows: the first 24 are untyped and the other 50 have a type. The types Handle, Buf,
// CallBackBasePtr and StrVec occur just in this table. A new key needs a row here or in the table
// below, plus new totals in the tests, because the tests know no keys but the listed ones.
const ExpectedKey kExportedKeys[] = {
    {&TARVEL_RUX_INIT, "TARVEL_RUX_INIT", "undefined"},
    {&TARVEL_RUX_SET_PARAM, "TARVEL_RUX_SET_PARAM", "undefined"},
    {&TARVEL_RUX_GET_PARAM, "TARVEL_RUX_GET_PARAM", "undefined"},
    {&TARVEL_RUX_START, "TARVEL_RUX_START", "undefined"},
    {&TARVEL_RUX_STOP, "TARVEL_RUX_STOP", "undefined"},
    {&TARVEL_RUX_CANCEL, "TARVEL_RUX_CANCEL", "undefined"},
    {&TARVEL_RUX_FEED_SPEECH, "TARVEL_RUX_FEED_SPEECH", "undefined"},
    {&TARVEL_RUX_FEED_TEXT, "TARVEL_RUX_FEED_TEXT", "undefined"},
    {&TARVEL_RUX_READ, "TARVEL_RUX_READ", "undefined"},
    {&TARVEL_RUX_GET_SPEAKER, "TARVEL_RUX_GET_SPEAKER", "undefined"},
    {&TARVEL_RUX_NETWORK_BIND, "TARVEL_RUX_NETWORK_BIND", "undefined"},
    {&TARVEL_RUX_SET_GET_HOST_IP_MAP, "TARVEL_RUX_SET_GET_HOST_IP_MAP", "undefined"},
    {&TARVEL_RUX_RESULT, "TARVEL_RUX_RESULT", "undefined"},
    {&TARVEL_RUX_CB_INTENT, "TARVEL_RUX_CB_INTENT", "undefined"},
    {&TARVEL_RUX_ONLINE_ONEBOX, "TARVEL_RUX_ONLINE_ONEBOX", "undefined"},
    {&TARVEL_RUX_ONLINE_TTS, "TARVEL_RUX_ONLINE_TTS", "undefined"},
    {&TARVEL_RUX_NETWORK_MANAGER, "TARVEL_RUX_NETWORK_MANAGER", "undefined"},
    {&TARVEL_RUX_CB_ERROR, "TARVEL_RUX_CB_ERROR", "undefined"},
    {&TARVEL_RUX_CB_PARTIAL_TRANSCRIPT, "TARVEL_RUX_CB_PARTIAL_TRANSCRIPT", "undefined"},
    {&TARVEL_RUX_CB_FINAL_TRANSCRIPT, "TARVEL_RUX_CB_FINAL_TRANSCRIPT", "undefined"},
    {&TARVEL_RUX_CB_REMOTE_SILENCE, "TARVEL_RUX_CB_REMOTE_SILENCE", "undefined"},
    {&TARVEL_RUX_CB_RESULT, "TARVEL_RUX_CB_RESULT", "undefined"},
    {&TARVEL_RUX_CB_VOLUME, "TARVEL_RUX_CB_VOLUME", "undefined"},
    {&TARVEL_RUX_CB_NLU, "TARVEL_RUX_CB_NLU", "undefined"},
    {&TARVEL_RUX_ERROR_CODE, "TARVEL_RUX_ERROR_CODE", "int"},
    {&TARVEL_RUX_USER_HANDLE, "TARVEL_RUX_USER_HANDLE", "Handle"},
    {&TARVEL_RUX_TO_CHILD_SERVICE, "TARVEL_RUX_TO_CHILD_SERVICE", "string"},
    {&TARVEL_RUX_CB_TYPE, "TARVEL_RUX_CB_TYPE", "string"},
    {&TARVEL_RUX_CB_INFO, "TARVEL_RUX_CB_INFO", "string"},
    {&TARVEL_RUX_TTS_READ_SIZE, "TARVEL_RUX_TTS_READ_SIZE", "int"},
    {&TARVEL_RUX_AUDIO_BUF, "TARVEL_RUX_AUDIO_BUF", "Buf"},
    {&TARVEL_RUX_TEXT, "TARVEL_RUX_TEXT", "string"},
    {&TARVEL_RUX_CALLBACK, "TARVEL_RUX_CALLBACK", "CallBackBasePtr"},
    {&TARVEL_RUX_ASR_HOTWORD, "TARVEL_RUX_ASR_HOTWORD", "StrVec"},
    {&TARVEL_RUX_PARTIAL_MATCH_KEYWORDS, "TARVEL_RUX_PARTIAL_MATCH_KEYWORDS", "StrVec"},
    {&TARVEL_RUX_PERFECT_MATCH_KEYWORDS, "TARVEL_RUX_PERFECT_MATCH_KEYWORDS", "StrVec"},
    {&TARVEL_RUX_ONLINE_ASR_MODE, "TARVEL_RUX_ONLINE_ASR_MODE", "string"},
    {&TARVEL_RUX_RETURN_RAW_FINAL, "TARVEL_RUX_RETURN_RAW_FINAL", "bool"},
    {&TARVEL_RUX_RETURN_RAW_PARTIAL, "TARVEL_RUX_RETURN_RAW_PARTIAL", "bool"},
    {&TARVEL_RUX_USE_OLD_CONTEXT, "TARVEL_RUX_USE_OLD_CONTEXT", "bool"},
    {&TARVEL_RUX_SPEAKER, "TARVEL_RUX_SPEAKER", "string"},
    {&TARVEL_RUX_SPEED, "TARVEL_RUX_SPEED", "string"},
    {&TARVEL_RUX_HOST_NAME, "TARVEL_RUX_HOST_NAME", "string"},
    {&TARVEL_RUX_NETWORK_BIND_INTERFACE, "TARVEL_RUX_NETWORK_BIND_INTERFACE", "string"},
    {&TARVEL_RUX_NETWORK_BIND_IP, "TARVEL_RUX_NETWORK_BIND_IP", "string"},
    {&TARVEL_RUX_BASE_DIR, "TARVEL_RUX_BASE_DIR", "string"},
    {&TARVEL_RUX_BASE_DIR_RW, "TARVEL_RUX_BASE_DIR_RW", "string"},
    {&TARVEL_RUX_LANGUAGE, "TARVEL_RUX_LANGUAGE", "string"},
    {&TARVEL_RUX_LAZY_LOADING, "TARVEL_RUX_LAZY_LOADING", "bool"},
    {&TARVEL_RUX_LOG_FILE, "TARVEL_RUX_LOG_FILE", "string"},
    {&TARVEL_RUX_LOG_LEVEL, "TARVEL_RUX_LOG_LEVEL", "int"},
    {&TARVEL_RUX_VLOG_LEVEL, "TARVEL_RUX_VLOG_LEVEL", "int"},
    {&TARVEL_RUX_USER_INFO_ID, "TARVEL_RUX_USER_INFO_ID", "string"},
    {&TARVEL_RUX_VERSION, "TARVEL_RUX_VERSION", "string"},
    {&TARVEL_RUX_AUDIO_DUMP_DIR, "TARVEL_RUX_AUDIO_DUMP_DIR", "string"},
    {&TARVEL_RUX_CONNECT_TIMEOUT, "TARVEL_RUX_CONNECT_TIMEOUT", "int"},
    {&TARVEL_RUX_SERVER_READY_TIMEOUT, "TARVEL_RUX_SERVER_READY_TIMEOUT", "int"},
    {&TARVEL_RUX_DEVICE_ID, "TARVEL_RUX_DEVICE_ID", "string"},
    {&TARVEL_RUX_USER_ID, "TARVEL_RUX_USER_ID", "string"},
    {&TARVEL_RUX_ENABLE_CB_PARTIAL, "TARVEL_RUX_ENABLE_CB_PARTIAL", "bool"},
    {&TARVEL_RUX_ENABLE_CB_VOLUME, "TARVEL_RUX_ENABLE_CB_VOLUME", "bool"},
    {&TARVEL_RUX_REMOTE_START_SILENCE, "TARVEL_RUX_REMOTE_START_SILENCE", "int"},
    {&TARVEL_RUX_REMOTE_END_SILENCE, "TARVEL_RUX_REMOTE_END_SILENCE", "int"},
    {&TARVEL_RUX_VAD_ENERGY_THRESHOLD, "TARVEL_RUX_VAD_ENERGY_THRESHOLD", "int"},
    {&TARVEL_RUX_LOCATION, "TARVEL_RUX_LOCATION", "string"},
    {&TARVEL_RUX_IN_COORD_SYS, "TARVEL_RUX_IN_COORD_SYS", "string"},
    {&TARVEL_RUX_OUT_COORD_SYS, "TARVEL_RUX_OUT_COORD_SYS", "string"},
    {&TARVEL_RUX_SERVER_URL, "TARVEL_RUX_SERVER_URL", "string"},
    {&TARVEL_RUX_ONLINE_TTS_HOST, "TARVEL_RUX_ONLINE_TTS_HOST", "string"},
    {&TARVEL_RUX_HOST_IP_MAP, "TARVEL_RUX_HOST_IP_MAP", "string"},
    {&TARVEL_RUX_APP_DATA_PATH, "TARVEL_RUX_APP_DATA_PATH", "string"},
    {&TARVEL_RUX_APP_DATA_VALUE, "TARVEL_RUX_APP_DATA_VALUE", "string"},
    {&TARVEL_RUX_RESET_DIALOGUE_TYPE, "TARVEL_RUX_RESET_DIALOGUE_TYPE", "string"},
    {&TARVEL_RUX_AVAIL_SERVICES, "TARVEL_RUX_AVAIL_SERVICES", "StrVec"},
};

// 37 rows, all of them typed, and with no types but string, int and bool.
const ExpectedKey kInternalKeys[] = {
    {&TARVEL_RUX_APP_KEY, "TARVEL_RUX_APP_KEY", "string"},
    {&TARVEL_RUX_ENABLE_SHARE_CPU, "TARVEL_RUX_ENABLE_SHARE_CPU", "bool"},
    {&TARVEL_RUX_SHARE_CPU_CORES, "TARVEL_RUX_SHARE_CPU_CORES", "string"},
    {&TARVEL_RUX_ONESHOT_PREFIX_TIME, "TARVEL_RUX_ONESHOT_PREFIX_TIME", "int"},
    {&TARVEL_RUX_ONLINE_ASR_URI, "TARVEL_RUX_ONLINE_ASR_URI", "string"},
    {&TARVEL_RUX_ONLINE_VERSION, "TARVEL_RUX_ONLINE_VERSION", "string"},
    {&TARVEL_RUX_USE_SPEEX, "TARVEL_RUX_USE_SPEEX", "bool"},
    {&TARVEL_RUX_ENABLE_MEM_WATCH, "TARVEL_RUX_ENABLE_MEM_WATCH", "bool"},
    {&TARVEL_RUX_MEM_WATCH_INTERVAL, "TARVEL_RUX_MEM_WATCH_INTERVAL", "int"},
    {&TARVEL_RUX_DUMP_MEM_STATE, "TARVEL_RUX_DUMP_MEM_STATE", "bool"},
    {&TARVEL_RUX_AKM_MODEL_THREAD_NUM, "TARVEL_RUX_AKM_MODEL_THREAD_NUM", "int"},
    {&TARVEL_RUX_ASR_MODEL_THREAD_NUM, "TARVEL_RUX_ASR_MODEL_THREAD_NUM", "int"},
    {&TARVEL_RUX_PSM_MODEL_THREAD_NUM, "TARVEL_RUX_PSM_MODEL_THREAD_NUM", "int"},
    {&TARVEL_RUX_KEYWORDS_ACOUSTIC_MODEL, "TARVEL_RUX_KEYWORDS_ACOUSTIC_MODEL", "string"},
    {&TARVEL_RUX_OFFLINE_MAX_QUERY_LENGTH, "TARVEL_RUX_OFFLINE_MAX_QUERY_LENGTH", "int"},
    {&TARVEL_RUX_OFFLINE_MAX_QUERY_TIME, "TARVEL_RUX_OFFLINE_MAX_QUERY_TIME", "int"},
    {&TARVEL_RUX_RECREATE_AKM_PER_QUERY, "TARVEL_RUX_RECREATE_AKM_PER_QUERY", "int"},
    {&TARVEL_RUX_RECREATE_REC_PER_QUERY, "TARVEL_RUX_RECREATE_REC_PER_QUERY", "int"},
    {&TARVEL_RUX_SEND_FINAL_FROM_RESULT, "TARVEL_RUX_SEND_FINAL_FROM_RESULT", "bool"},
    {&TARVEL_RUX_TTS_ONLINE_TIMEOUT, "TARVEL_RUX_TTS_ONLINE_TIMEOUT", "int"},
    {&TARVEL_RUX_MODEL_LOCK_TIMEOUT, "TARVEL_RUX_MODEL_LOCK_TIMEOUT", "int"},
    {&TARVEL_RUX_PRE_CACHE_LOCAL, "TARVEL_RUX_PRE_CACHE_LOCAL", "int"},
    {&TARVEL_RUX_POST_CACHE_LOCAL, "TARVEL_RUX_POST_CACHE_LOCAL", "int"},
    {&TARVEL_RUX_PRE_CACHE_REMOTE, "TARVEL_RUX_PRE_CACHE_REMOTE", "int"},
    {&TARVEL_RUX_ADAPTER_NEW_OFFLINE_RECOG, "TARVEL_RUX_ADAPTER_NEW_OFFLINE_RECOG", "bool"},
    {&TARVEL_RUX_LOCATION_PATH, "TARVEL_RUX_LOCATION_PATH", "string"},
    {&TARVEL_RUX_ASR_MODEL_PATH, "TARVEL_RUX_ASR_MODEL_PATH", "string"},
    {&TARVEL_RUX_ASR_WRITABLE_PATH, "TARVEL_RUX_ASR_WRITABLE_PATH", "string"},
    {&TARVEL_RUX_DM_PATH, "TARVEL_RUX_DM_PATH", "string"},
    {&TARVEL_RUX_DNN_VAD_PATH, "TARVEL_RUX_DNN_VAD_PATH", "string"},
    {&TARVEL_RUX_HOTWORD_PATH, "TARVEL_RUX_HOTWORD_PATH", "string"},
    {&TARVEL_RUX_HOTWORD_WRITABLE_PATH, "TARVEL_RUX_HOTWORD_WRITABLE_PATH", "string"},
    {&TARVEL_RUX_LG_PATH, "TARVEL_RUX_LG_PATH", "string"},
    {&TARVEL_RUX_LOG_PATH, "TARVEL_RUX_LOG_PATH", "string"},
    {&TARVEL_RUX_NLU_MODEL_PATH, "TARVEL_RUX_NLU_MODEL_PATH", "string"},
    {&TARVEL_RUX_TTS_CACHE_PATH, "TARVEL_RUX_TTS_CACHE_PATH", "string"},
    {&TARVEL_RUX_TTS_CONFIG_PATH, "TARVEL_RUX_TTS_CONFIG_PATH", "string"},
};

TEST(KeyVocabularyTest, EveryConstantHoldsItsOwnName) {
  // Collects the values of the constants from both tables; a name that occurs twice, within one
  // table or across the two, makes the set smaller than the number of rows.
  std::set<std::string> names;
  for (const ExpectedKey& key : kExportedKeys) {
    EXPECT_EQ(*key.constant, key.name);
    names.insert(*key.constant);
  }
  for (const ExpectedKey& key : kInternalKeys) {
    EXPECT_EQ(*key.constant, key.name);
    names.insert(*key.constant);
  }
  // The totals notice a row that was dropped, which the loops above cannot do. With 74 and 37 rows
  // and no name repeated, the set has to hold 111 names.
  EXPECT_EQ(std::size(kExportedKeys), 74u);
  EXPECT_EQ(std::size(kInternalKeys), 37u);
  EXPECT_EQ(names.size(), 111u);
  // A constant can also be compared directly with a literal, by content.
  EXPECT_TRUE(TARVEL_RUX_CB_VOLUME == "TARVEL_RUX_CB_VOLUME");
}

// The lookup uses the literal name rather than the constant, so a type registered under a
// misspelled name shows up as "undefined" and fails for a typed row.
TEST(KeyVocabularyTest, EveryKeyIsRegisteredWithItsType) {
  ParamTypeRegistry& registry = ParamTypeRegistry::Instance();
  int typed = 0;
  // Runs for the rows of both tables and counts the typed ones as it goes. The count comes from
  // the expected types, not from the registry's answers.
  auto check = [&](const ExpectedKey& key) {
    EXPECT_EQ(registry.TypeNameOf(key.name), key.type) << key.name;
    // No row has the type double, so a match here would mean that the comparison is too loose. It
    // covers the untyped names too: being untyped does not make a name accept a value of some
    // other type.
    EXPECT_FALSE(registry.Matches(key.name, Value::kDouble)) << key.name;
    // Wrapped in std::string so that the text is compared and not two pointers.
    if (std::string(key.type) != "undefined") ++typed;
  };
  for (const ExpectedKey& key : kExportedKeys) check(key);
  for (const ExpectedKey& key : kInternalKeys) check(key);
  // 50 typed rows in the exported table and 37 in the internal one. A type changed to or from
  // "undefined" in a row alters this total.
  EXPECT_EQ(typed, 87);
}

// The position in the array is the expected value, so the order of the rows matters:
// TARVEL_RUX_SUCCESS is 0 and TARVEL_RUX_ERR_BUF_FULL, the eleventh, is 10. A code inserted in the
// middle would shift the ones after it and fail here.
TEST(KeyVocabularyTest, ResultCodes) {
  const int32_t codes[] = {TARVEL_RUX_SUCCESS,
                           TARVEL_RUX_ERR_INVALID_PARAM,
                           TARVEL_RUX_ERR_UNKNOWN_INTENT,
                           TARVEL_RUX_ERR_INTERNAL_ERROR,
                           TARVEL_RUX_ERR_BAD_STATE,
                           TARVEL_RUX_ERR_NETWORK_ERROR,
                           TARVEL_RUX_ERR_SERVER_ERROR,
                           TARVEL_RUX_ERR_NO_SPEECH,
                           TARVEL_RUX_ERR_GARBAGE,
                           TARVEL_RUX_ERR_BAD_HOTWORD,
                           TARVEL_RUX_ERR_BUF_FULL};
  for (int32_t i = 0; i < 11; ++i) EXPECT_EQ(codes[i], i);
}

// Matches turns the value type into its name and compares that with the registered name. An intent
// such as TARVEL_RUX_START therefore matches kUndefined and nothing that has a real type.
TEST(ParamTypeRegistryTest, MatchesComparesRegisteredTypeNames) {
  ParamTypeRegistry& registry = ParamTypeRegistry::Instance();
  EXPECT_TRUE(registry.Matches(TARVEL_RUX_ERROR_CODE, Value::kInt));
  EXPECT_FALSE(registry.Matches(TARVEL_RUX_ERROR_CODE, Value::kString));
  EXPECT_TRUE(registry.Matches(TARVEL_RUX_START, Value::kUndefined));
  EXPECT_FALSE(registry.Matches(TARVEL_RUX_START, Value::kString));
  EXPECT_EQ(registry.TypeNameOf(TARVEL_RUX_USER_HANDLE), "Handle");
  // An unknown name and an empty one get the same answer as an untyped key, so a caller cannot
  // tell from "undefined" whether the name exists.
  EXPECT_EQ(registry.TypeNameOf("no such key"), "undefined");
  EXPECT_EQ(registry.TypeNameOf(""), "undefined");
}

// Registering a key again is ignored without an error: TARVEL_RUX_TEXT keeps "string" although
// "int" is offered. Were the entry replaced, the change would last for the rest of the process and
// reach later tests that use this key.
TEST(ParamTypeRegistryTest, FirstRegistrationWins) {
  ParamTypeRegistry& registry = ParamTypeRegistry::Instance();
  registry.Register(TARVEL_RUX_TEXT, "int");
  EXPECT_EQ(registry.TypeNameOf(TARVEL_RUX_TEXT), "string");
}

// Pins both the spelling of the type names and the numbering of Value::Type, since the index in
// the array is cast to the enum: 3 has to be "int" and 6 "bool". The spellings have to agree with
// those in the key tables, because types are matched by name.
TEST(ParamTypeRegistryTest, TypeNames) {
  const char* names[] = {"undefined",       "string", "Buf",    "int",   "double",
                         "CallBackBasePtr", "bool",   "StrVec", "Handle"};
  // The bound is the number of names above and has to grow with them.
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(ParamTypeRegistry::TypeName(static_cast<Value::Type>(i)), names[i]);
  }
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
