/*
 * Tests the value types that requests and replies are made of. A Value takes its allowed type from
 * its key, and a mismatch is logged and ignored rather than thrown, so most tests check the
 * records next to the resulting state. Parameter is an intent plus a sorted set of such values,
 * and its ways of writing differ in what a refused value leaves behind. Copies are independent
 * except for the bytes behind a Buf, which are shared.
 */
#include "quenlo6/parameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "quenlo6/rux_keys.h"
#include "sdk/rux/framework/value_ops.h"
#include "tests/support/log_capture.h"

namespace tarvel {
namespace rux {
namespace {

using testing::RecordTexts;
using testing::StderrCapture;

std::string Printed(const Value& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// Gives the printing test a real object whose address is not null; its body is empty because
// nothing here calls it.
class NoopCallback : public CallBackBase {
 public:
  void CallBack(const Parameter&) override {}
};

TEST(ValueTest, TypedConstructionOfMatchingType) {
  StderrCapture capture;
  Value code(TARVEL_RUX_ERROR_CODE, 5);
  Value text(TARVEL_RUX_TEXT, "hello");
  Value flag(TARVEL_RUX_USE_OLD_CONTEXT, true);
  Value words(TARVEL_RUX_ASR_HOTWORD, std::vector<std::string>{"a", "b"});
  // short and long have no type of their own: both are stored as int and must not count as a
  // mismatch.
  Value shorty(TARVEL_RUX_ERROR_CODE, static_cast<short>(-3));
  Value longy(TARVEL_RUX_ERROR_CODE, 7L);
  EXPECT_EQ(capture.Stop(), "");
  EXPECT_EQ(code.GetKey(), TARVEL_RUX_ERROR_CODE);
  EXPECT_EQ(code.GetType(), Value::kInt);
  EXPECT_EQ(code.AsInt(), 5);
  EXPECT_EQ(text.AsString(), "hello");
  EXPECT_TRUE(flag.AsBool());
  EXPECT_EQ(words.AsStrVec(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(shorty.AsInt(), -3);
  EXPECT_EQ(longy.GetType(), Value::kInt);
}

// The key is dropped along with the refused value, so the object ends up like a
// default-constructed one and not as an empty value of that key.
TEST(ValueTest, MismatchedConstructionStaysUnbound) {
  StderrCapture capture;
  Value value(TARVEL_RUX_ERROR_CODE, "5");
  EXPECT_EQ(RecordTexts(capture.Lines()),
            std::vector<std::string>{"Mismatched type in parameter assignment: Key = "
                                     "TARVEL_RUX_ERROR_CODE Expected type = int Actual type = "
                                     "string"});
  EXPECT_EQ(value.GetKey(), "");
  EXPECT_EQ(value.GetType(), Value::kUndefined);
}

TEST(ValueTest, MismatchedAssignmentKeepsOldValue) {
  Value value(TARVEL_RUX_ERROR_CODE, 5);
  StderrCapture capture;
  value = std::string("six");
  // There is no conversion between number types here: 2.5 is refused outright, not cut to 2.
  value = 2.5;
  EXPECT_EQ(RecordTexts(capture.Lines()),
            (std::vector<std::string>{
                "Mismatched type in parameter assignment: Key = TARVEL_RUX_ERROR_CODE "
                "Expected type = int Actual type = string",
                "Mismatched type in parameter assignment: Key = TARVEL_RUX_ERROR_CODE "
                "Expected type = int Actual type = double"}));
  EXPECT_EQ(value.GetType(), Value::kInt);
  EXPECT_EQ(value.AsInt(), 5);
  value = 6;
  EXPECT_EQ(value.AsInt(), 6);
}

// With no key there is no expected type, so nothing can match and a refused assignment does not
// bind one either. Copying from another Value is what gives such an object a key, as CopiesAreDeep
// shows.
TEST(ValueTest, UnboundValueRefusesEveryTypedAssignment) {
  Value value;
  StderrCapture capture;
  value = 1;
  value = "x";
  value = true;
  EXPECT_EQ(capture.Lines().size(), 3u);
  EXPECT_EQ(value.GetType(), Value::kUndefined);
  EXPECT_EQ(value.GetKey(), "");
}

TEST(ValueTest, NoKeyAcceptsDouble) {
  StderrCapture capture;
  // The float is reported as double, so the two share one type in the records.
  Value value(TARVEL_RUX_ERROR_CODE, 1.5f);
  EXPECT_EQ(value.GetType(), Value::kUndefined);
  EXPECT_NE(capture.Stop().find("Actual type = double"), std::string::npos);
}

TEST(ValueTest, RetrievalOfAnotherTypeLogsAndReturns) {
  Value value(TARVEL_RUX_ERROR_CODE, 5);
  {
    // The inner scope ends this capture before the next one starts, keeping the records of the two
    // ways of reading apart.
    StderrCapture capture;
    (void)value.AsDouble();
    EXPECT_EQ(RecordTexts(capture.Lines()),
              std::vector<std::string>{"Mismatched type in parameter retrieval: Key = "
                                       "TARVEL_RUX_ERROR_CODE Expected type = int Actual type = "
                                       "double"});
  }
  // Unlike the As methods, a cast to another type stays silent. The results of both mismatched
  // reads are discarded, so the test does not fix what number they give.
  StderrCapture capture;
  (void)static_cast<double>(value);
  EXPECT_EQ(static_cast<int>(value), 5);
  EXPECT_EQ(capture.Stop(), "");
}

// A bare nullptr does not say which pointer type is meant, so it is tried as a callback and then
// as a handle, and whichever suits the key wins without a record. For a text key both attempts
// fail, which is why two records are expected, in that order.
TEST(ValueTest, NullPointerServesEitherPointerType) {
  StderrCapture capture;
  Value callback(TARVEL_RUX_CALLBACK, nullptr);
  Value handle(TARVEL_RUX_USER_HANDLE, nullptr);
  EXPECT_EQ(capture.Stop(), "");
  EXPECT_EQ(callback.GetType(), Value::kCallBack);
  EXPECT_EQ(handle.GetType(), Value::kHandle);
  EXPECT_EQ(handle.AsHandle(), nullptr);

  StderrCapture refused;
  Value text(TARVEL_RUX_TEXT, nullptr);
  EXPECT_EQ(text.GetType(), Value::kUndefined);
  std::vector<std::string> texts = RecordTexts(refused.Lines());
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NE(texts[0].find("Actual type = CallBackBasePtr"), std::string::npos);
  EXPECT_NE(texts[1].find("Actual type = Handle"), std::string::npos);
}

// Changing a copy must not reach the original, and assigning a Value to an unbound one brings the
// key along with the content.
TEST(ValueTest, CopiesAreDeep) {
  Value original(TARVEL_RUX_TEXT, "one");
  Value copy(original);
  copy = "two";
  EXPECT_EQ(original.AsString(), "one");
  Value assigned;
  assigned = original;
  EXPECT_EQ(assigned.GetKey(), TARVEL_RUX_TEXT);
  EXPECT_EQ(assigned.AsString(), "one");
  Value moved_from(TARVEL_RUX_TEXT, "three");
  Value target(std::move(moved_from));
  EXPECT_EQ(moved_from.AsString(), "three");  // copies, never empties the source
  // Self-assignment must keep the text, which would be lost if the old content were cleared before
  // copying.
  assigned = assigned;
  EXPECT_EQ(assigned.AsString(), "one");
}

// Each type has a slot of its own, so reading the int slot of a text value gives 0 and not a
// conversion of the text, and the text is still there afterwards.
TEST(ValueTest, AssignmentOfOneTypeKeepsOtherSlots) {
  Parameter record;
  record[TARVEL_RUX_TEXT] = "kept";
  Value value = record.GetParam(TARVEL_RUX_TEXT);
  EXPECT_EQ(static_cast<int>(value), 0);
  EXPECT_EQ(static_cast<std::string>(value), "kept");
}

TEST(ValueTest, Printing) {
  char bytes[4];
  NoopCallback callback;
  // Formats the address through a stream as well, so the expected text follows the platform's own
  // pointer format.
  std::ostringstream pointer;
  pointer << static_cast<const void*>(bytes);
  // The "(++)" mark follows each element, the last one included, so it ends the text rather than
  // just separating the words.
  EXPECT_EQ(Printed(Value(TARVEL_RUX_ASR_HOTWORD, std::vector<std::string>{"a", "b"})),
            "key = TARVEL_RUX_ASR_HOTWORD, type = StrVec, value = a(++)b(++)");
  EXPECT_EQ(Printed(Value(TARVEL_RUX_CALLBACK, nullptr)),
            "key = TARVEL_RUX_CALLBACK, type = CallBackBasePtr, value = nullptr");
  EXPECT_EQ(Printed(Value(TARVEL_RUX_USE_OLD_CONTEXT, false)),
            "key = TARVEL_RUX_USE_OLD_CONTEXT, type = bool, value = false");
  EXPECT_EQ(Printed(Value(TARVEL_RUX_ERROR_CODE, -4)),
            "key = TARVEL_RUX_ERROR_CODE, type = int, value = -4");
  EXPECT_EQ(Printed(Value(TARVEL_RUX_AUDIO_BUF, Buf(bytes, 4))),
            "key = TARVEL_RUX_AUDIO_BUF, type = Buf, value = (" + pointer.str() + ", 4)");
  EXPECT_EQ(Printed(Value(TARVEL_RUX_AUDIO_BUF, Buf())),
            "key = TARVEL_RUX_AUDIO_BUF, type = Buf, value = (nullptr, 0)");
  EXPECT_EQ(Printed(Value(TARVEL_RUX_START)),
            "key = TARVEL_RUX_START, type = undefined, value = "
            "Undefined");
  // The address changes from run to run, so just its hexadecimal prefix is checked.
  EXPECT_NE(Printed(Value(TARVEL_RUX_CALLBACK, &callback)).find("value = 0x"), std::string::npos);
}

// Equality covers the key as well as the content: the same "a" under TEXT and under CB_INFO is not
// equal. Two untyped values with the same key are equal, and two Bufs at one address still differ
// when their sizes do.
TEST(ValueTest, Equality) {
  EXPECT_TRUE(Value(TARVEL_RUX_TEXT, "a") == Value(TARVEL_RUX_TEXT, "a"));
  EXPECT_FALSE(Value(TARVEL_RUX_TEXT, "a") == Value(TARVEL_RUX_TEXT, "b"));
  EXPECT_FALSE(Value(TARVEL_RUX_TEXT, "a") == Value(TARVEL_RUX_CB_INFO, "a"));
  EXPECT_TRUE(Value(TARVEL_RUX_START) == Value(TARVEL_RUX_START));
  EXPECT_TRUE(Value(TARVEL_RUX_ASR_HOTWORD, std::vector<std::string>{"x"}) ==
              Value(TARVEL_RUX_ASR_HOTWORD, std::vector<std::string>{"x"}));
  char bytes[2];
  EXPECT_FALSE(Value(TARVEL_RUX_AUDIO_BUF, Buf(bytes, 2)) ==
               Value(TARVEL_RUX_AUDIO_BUF, Buf(bytes, 1)));
}

TEST(BufTest, ViewsBytesWithoutOwningThem) {
  char bytes[8];
  Buf buf(bytes, sizeof(bytes));
  Buf copy;
  copy = buf;
  Buf moved;
  moved = std::move(buf);
  // Moving a Buf copies its address and size, so the source still points at the array afterwards.
  EXPECT_EQ(buf.GetAddr(), reinterpret_cast<uint8_t*>(bytes));
  EXPECT_EQ(moved.GetSize(), 8u);
  EXPECT_EQ(copy.GetAddr(), buf.GetAddr());
  // Changes just this view: the size may be set apart from the address, and a null address does
  // not reset it to 0.
  copy.SetSize(3);
  copy.SetAddr(nullptr);
  EXPECT_EQ(copy.GetSize(), 3u);
  EXPECT_EQ(copy.GetAddr(), nullptr);
}

// The index creates the entry before the assignment is tried, so the refused 3 still leaves the
// key present with an undefined value. HasParam alone therefore does not prove that a usable value
// exists.
TEST(ParameterTest, IndexInsertsUntypedValueThatRefusesWrongType) {
  Parameter record;
  StderrCapture capture;
  record[TARVEL_RUX_AUDIO_BUF] = 3;
  EXPECT_EQ(capture.Lines().size(), 1u);
  EXPECT_TRUE(record.HasParam(TARVEL_RUX_AUDIO_BUF));
  EXPECT_EQ(record.GetParam(TARVEL_RUX_AUDIO_BUF).GetType(), Value::kUndefined);
  EXPECT_EQ(record.GetParam(TARVEL_RUX_AUDIO_BUF).GetKey(), TARVEL_RUX_AUDIO_BUF);
}

// In contrast to indexing, a refused SetParam adds no entry, and on an existing one it keeps the
// old value: 4 survives "wrong again". The record count is taken before the last call, which
// stores a long as an int without complaint.
TEST(ParameterTest, SetParamChecksTypes) {
  Parameter record(TARVEL_RUX_SET_PARAM);
  StderrCapture capture;
  record.SetParam(TARVEL_RUX_ERROR_CODE, "wrong");
  EXPECT_FALSE(record.HasParam(TARVEL_RUX_ERROR_CODE));
  record.SetParam(TARVEL_RUX_ERROR_CODE, 4);
  record.SetParam(TARVEL_RUX_ERROR_CODE, "wrong again");
  EXPECT_EQ(record.GetParam(TARVEL_RUX_ERROR_CODE).AsInt(), 4);
  EXPECT_EQ(capture.Lines().size(), 2u);
  record.SetParam(TARVEL_RUX_ERROR_CODE, 9L);
  EXPECT_EQ(record.GetParam(TARVEL_RUX_ERROR_CODE).AsInt(), 9);
}

TEST(ParameterTest, SetParamWithNullPointer) {
  Parameter record;
  StderrCapture capture;
  record.SetParam(TARVEL_RUX_CALLBACK, nullptr);
  record.SetParam(TARVEL_RUX_USER_HANDLE, nullptr);
  EXPECT_EQ(capture.Stop(), "");
  EXPECT_EQ(record.GetParam(TARVEL_RUX_CALLBACK).GetType(), Value::kCallBack);
  EXPECT_EQ(record.GetParam(TARVEL_RUX_USER_HANDLE).GetType(), Value::kHandle);
  StderrCapture refused;
  record.SetParam(TARVEL_RUX_TEXT, nullptr);
  EXPECT_FALSE(record.HasParam(TARVEL_RUX_TEXT));
  // One record for each pointer type that was tried, callback and handle.
  EXPECT_EQ(refused.Lines().size(), 2u);
}

// Passing a ready-made Value replaces the entry as it is, skipping the check against the entry's
// key. The TEXT entry can thus end up carrying the key CB_INFO, or even an int, so code reading it
// should look at GetType and not infer the type from the key.
TEST(ParameterTest, SetParamWithValueCopiesWithoutCheck) {
  Parameter record;
  record.SetParam(TARVEL_RUX_TEXT, Value(TARVEL_RUX_CB_INFO, "info"));
  EXPECT_EQ(record.GetParam(TARVEL_RUX_TEXT).GetKey(), TARVEL_RUX_CB_INFO);
  record.SetParam(TARVEL_RUX_TEXT, Value(TARVEL_RUX_ERROR_CODE, 1));
  EXPECT_EQ(record.GetParam(TARVEL_RUX_TEXT).GetType(), Value::kInt);
}

TEST(ParameterTest, MissingKeys) {
  // const selects the index operator that cannot insert, so a missing key has to be answered with
  // a fallback value.
  const Parameter record;
  StderrCapture capture;
  EXPECT_EQ(record.GetParam(TARVEL_RUX_ERROR_CODE).GetKey(), "");
  std::vector<std::string> from_get = RecordTexts(capture.Lines());
  EXPECT_TRUE(from_get.empty());

  StderrCapture indexed;
  // Two records come from this one line: the index reports the missing key, then AsInt reports a
  // mismatch on the fallback, whose key is empty. GetParam above returns such an unbound value
  // without any record.
  EXPECT_EQ(record[TARVEL_RUX_ERROR_CODE].AsInt(), 0);
  EXPECT_EQ(RecordTexts(indexed.Lines()),
            (std::vector<std::string>{
                "TARVEL_RUX_ERROR_CODE does not exist",
                "Mismatched type in parameter retrieval: Key =  Expected type = undefined "
                "Actual type = int"}));
}

// Order goes by character code, so "B" (66) comes before "a" (97). DropParam tells whether the key
// was there, and ClearParam removes the entries but keeps the intent.
TEST(ParameterTest, KeysComeBackInByteOrder) {
  Parameter record;
  record["b"];
  record["a"];
  record["B"];
  EXPECT_EQ(record.GetParamKeys(), (std::vector<std::string>{"B", "a", "b"}));
  EXPECT_TRUE(record.DropParam("a"));
  EXPECT_FALSE(record.DropParam("a"));
  record.SetIntent(TARVEL_RUX_START);
  record.ClearParam();
  EXPECT_TRUE(record.GetParamKeys().empty());
  EXPECT_EQ(record.GetIntent(), TARVEL_RUX_START);
}

// The text and intent of the copy can change without touching the first record, but both records
// point at the same audio bytes. Whoever owns the array must keep it alive for as long as any copy
// is read.
TEST(ParameterTest, CopiesAreDeepButBufsShareBytes) {
  char bytes[4] = {1, 2, 3, 4};
  Parameter first(TARVEL_RUX_FEED_SPEECH);
  first.SetParam(TARVEL_RUX_TEXT, "one");
  first.SetParam(TARVEL_RUX_AUDIO_BUF, Buf(bytes, 4));
  Parameter second = first;
  second.SetParam(TARVEL_RUX_TEXT, "two");
  second.SetIntent(TARVEL_RUX_STOP);
  EXPECT_EQ(first.GetParam(TARVEL_RUX_TEXT).AsString(), "one");
  EXPECT_EQ(first.GetIntent(), TARVEL_RUX_FEED_SPEECH);
  EXPECT_EQ(second.GetParam(TARVEL_RUX_AUDIO_BUF).AsBuf().GetAddr(),
            first.GetParam(TARVEL_RUX_AUDIO_BUF).AsBuf().GetAddr());
  Parameter third;
  third = first;
  EXPECT_EQ(third.GetParam(TARVEL_RUX_TEXT).AsString(), "one");
}

TEST(ParameterTest, Printing) {
  Parameter record(TARVEL_RUX_RESULT);
  record.SetParam(TARVEL_RUX_ERROR_CODE, 0);
  record.SetParam(TARVEL_RUX_CB_INFO, "hi");
  std::ostringstream out;
  // Entries print in key order and not in the order they were set, so CB_INFO comes first, and the
  // last line ends with a newline too.
  out << record;
  EXPECT_EQ(out.str(),
            "Intent: TARVEL_RUX_RESULT\n"
            "key = TARVEL_RUX_CB_INFO, type = string, value = hi\n"
            "key = TARVEL_RUX_ERROR_CODE, type = int, value = 0\n");
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
