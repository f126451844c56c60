/*
 * Checks how flag texts become typed values and how the per-type registries store, find and print
 * flags. ParseFlagValue is tested on local variables, while the registry tests go through SetValue
 * to the global variables that the DEFINE macros register. Registries and variables are shared by
 * the whole process, so tests that change a flag put its old value back. The usage test captures
 * standard error and picks out single records by flag name.
 */
#include "common/tarvel/base/flags.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/tarvel/base/logging.h"
#include "tests/support/log_capture.h"

namespace tarvel {

// The defaults differ from zero and empty so that the usage test can recognise them in the printed
// records.
DEFINE_int64(flags_test_int64, -5, "a 64-bit number");
DEFINE_double(flags_test_double, 0.25, "a fraction");
DEFINE_string(flags_test_text, "a b", "some text");

namespace {

using testing::StderrCapture;

TEST(ParseFlagValueTest, Bool) {
  struct Case {
    const char* text;
    bool parses;
    bool value;
  };
  // Where parsing fails, the value column only selects the starting value, which is its opposite.
  // FALSE thus starts at false and yes starts at true, so a failure is seen to preserve both.
  // Empty text means true, as for a flag given without a value.
  const Case cases[] = {{"true", true, true},   {"1", true, true},      {"", true, true},
                        {"false", true, false}, {"0", true, false},     {"yes", false, false},
                        {"True", false, false}, {"FALSE", false, true}, {" 1", false, false}};
  for (const Case& c : cases) {
    bool value = !c.value;  // shows whether a failure leaves it alone
    EXPECT_EQ(ParseFlagValue(c.text, &value), c.parses) << '"' << c.text << '"';
    EXPECT_EQ(value, c.parses ? c.value : !c.value) << '"' << c.text << '"';
  }
}

TEST(ParseFlagValueTest, Int32) {
  struct Case {
    const char* text;
    bool parses;
    int32_t value;
  };
  const Case cases[] = {
      {"3", true, 3},
      {"0x10", true, 16},
      {"0X1f", true, 31},
      {"010", true, 8},
      {"-7", true, -7},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},
      {"12abc", false, 12},                 // leading number kept
      {"abc", false, 0},                    // no number: 0
      {"", false, 0},                       // empty text fails
      {"2147483648", false, 99},            // above the range: unchanged
      {"-2147483649", false, 99},           // below the range: unchanged
      {"4294967296", false, 99},            // would wrap to 0
      {"99999999999999999999", false, 99},  // beyond 64 bits
      {"5\r", false, 5},                    // a carriage return is not consumed
  };
  for (const Case& c : cases) {
    // 99 marks an untouched variable. It tells a refused out-of-range number, which leaves 99,
    // from a text without digits, which stores 0.
    int32_t value = 99;
    EXPECT_EQ(ParseFlagValue(c.text, &value), c.parses) << '"' << c.text << '"';
    EXPECT_EQ(value, c.value) << '"' << c.text << '"';
  }
}

TEST(ParseFlagValueTest, Int64DoubleAndText) {
  int64_t big = 0;
  EXPECT_TRUE(ParseFlagValue("-0x10", &big));
  EXPECT_EQ(big, -16);
  EXPECT_TRUE(ParseFlagValue("9223372036854775807", &big));
  EXPECT_EQ(big, INT64_MAX);
  EXPECT_FALSE(ParseFlagValue("9223372036854775808", &big));
  EXPECT_EQ(big, INT64_MAX);
  // As with int32, the leading number is stored even though the call reports failure.
  EXPECT_FALSE(ParseFlagValue("7x", &big));
  EXPECT_EQ(big, 7);

  double fraction = 0;
  EXPECT_TRUE(ParseFlagValue("2.5e1", &fraction));
  EXPECT_EQ(fraction, 25.0);
  EXPECT_FALSE(ParseFlagValue("1.5kg", &fraction));
  EXPECT_EQ(fraction, 1.5);
  // Empty text fails but still overwrites the earlier 1.5 with 0.
  EXPECT_FALSE(ParseFlagValue("", &fraction));
  EXPECT_EQ(fraction, 0.0);

  // Text is taken whole, including an empty value, an equals sign or a carriage return.
  std::string text = "old";
  EXPECT_TRUE(ParseFlagValue("", &text));
  EXPECT_EQ(text, "");
  EXPECT_TRUE(ParseFlagValue("a=b\r", &text));
  EXPECT_EQ(text, "a=b\r");
}

TEST(FlagRegistryTest, SetValueFindsTheNameOnlyUnderItsOwnType) {
  int64_t saved = flag_flags_test_int64;
  EXPECT_TRUE(FlagRegistry<int64_t>::SetValue("flags_test_int64", "1234567890123"));
  EXPECT_EQ(flag_flags_test_int64, 1234567890123);
  // The name exists, but only in the int64 registry, so the int32 lookup fails. The shortened name
  // further down shows that a prefix is no match.
  EXPECT_FALSE(FlagRegistry<int32_t>::SetValue("flags_test_int64", "1"));
  EXPECT_FALSE(FlagRegistry<int64_t>::SetValue("no_such_flag", "1"));
  EXPECT_FALSE(FlagRegistry<int64_t>::SetValue("flags_test_int6", "1"));
  flag_flags_test_int64 = saved;
}

TEST(FlagRegistryTest, FirstRegistrationOfANameStays) {
  int32_t second = 0;
  // The name v is already registered by the base library, so this entry is dropped. The registry
  // must not keep the address of second, which ends with this test.
  FlagRegisterer<int32_t> again("v", FlagDescription<int32_t>{&second, "another v", "int32", 9});
  int32_t saved = flag_v;
  EXPECT_TRUE(FlagRegistry<int32_t>::SetValue("v", "3"));
  EXPECT_EQ(flag_v, 3);
  EXPECT_EQ(second, 0);
  EXPECT_STREQ(FlagRegistry<int32_t>::Instance()->at("v").description, "verbose level");
  flag_v = saved;
}

TEST(FlagRegistryTest, KnowsTheFlagsOfTheBaseLibrary) {
  auto* int32_flags = FlagRegistry<int32_t>::Instance();
  ASSERT_EQ(int32_flags->count("v"), 1u);
  // Comparing addresses shows that the registry writes to the very variable that the program
  // reads, not to a copy.
  EXPECT_EQ(int32_flags->at("v").storage, &flag_v);
  ASSERT_EQ(int32_flags->count("default_thread_stacksize"), 1u);
  EXPECT_EQ(int32_flags->at("default_thread_stacksize").storage, &flag_default_thread_stacksize);
  // 2097152 is 2 * 1024 * 1024, that is 2 MiB.
  EXPECT_EQ(int32_flags->at("default_thread_stacksize").default_value, 2097152);
  EXPECT_STREQ(int32_flags->at("default_thread_stacksize").description,
               "default stack size for thread");
}

// The usage record of `name` as written to standard error, from its "] " on.
std::string UsageRecord(const std::string& all, const std::string& name) {
  // The colon keeps a short name such as v from matching a longer flag that begins with it. An
  // absent flag gives an empty text, which fails the caller's comparison.
  size_t start = all.find("]     --" + name + ":");
  if (start == std::string::npos) return "";
  // A record ends at its first blank line, and end + 2 keeps both newlines. A description
  // containing a blank line would be cut short.
  size_t end = all.find("\n\n", start);
  return all.substr(start, end == std::string::npos ? std::string::npos : end + 2 - start);
}

TEST(FlagRegistryTest, PrintUsageWritesOneRecordPerFlag) {
  StderrCapture capture;
  FlagRegistry<int32_t>::PrintUsage();
  FlagRegistry<int64_t>::PrintUsage();
  FlagRegistry<double>::PrintUsage();
  FlagRegistry<std::string>::PrintUsage();
  std::string all = capture.Stop();
  EXPECT_EQ(UsageRecord(all, "v"), "]     --v: type = int32, default = 0\n      verbose level\n\n");
  EXPECT_EQ(UsageRecord(all, "flags_test_int64"),
            "]     --flags_test_int64: type = int64, default = -5\n      a 64-bit number\n\n");
  EXPECT_EQ(UsageRecord(all, "flags_test_double"),
            "]     --flags_test_double: type = double, default = 0.25\n      a fraction\n\n");
  // String defaults are printed in quotes, unlike the numbers above.
  EXPECT_EQ(UsageRecord(all, "flags_test_text"),
            "]     --flags_test_text: type = string, default = \"a b\"\n      some text\n\n");
  // Records come in name order and begin with an INFO line letter.
  EXPECT_LT(all.find("--default_thread_stacksize:"), all.find("--v:"));
  // Searches backwards for the newline before the record. If the record is on the first line,
  // rfind returns npos and adding 1 wraps to 0, the start of the text.
  size_t line_start = all.rfind('\n', all.find("]     --v:")) + 1;
  EXPECT_EQ(all[line_start], 'I');
}

}  // namespace
}  // namespace tarvel
