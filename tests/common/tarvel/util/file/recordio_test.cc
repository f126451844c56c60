/*
 * Pins the record file format and the behaviour of its writer and reader. A writer appends
 * records, each stored as a four-byte little-endian length followed by that many bytes, and a
 * reader steps through them with Next before the current record is fetched or parsed. The tests
 * cover exact bytes, appending, large records, damaged tails and protobuf messages, and they check
 * that failures are logged or, for files that cannot be opened, end the process.
 */
#include "common/tarvel/util/file/recordio.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_records.pb.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace tarvel {
namespace {

using testing::ReadFileText;
using testing::RecordTexts;
using testing::StderrCapture;
using testing::TempDir;
using testing::WriteFileText;
using Texts = std::vector<std::string>;

// Every record the reader yields, then the answer that ended the walk.
Texts ReadAll(RecordReader* reader, int* last) {
  Texts records;
  // Next answers 1 for a record, 0 at a clean end and -1 on an error, so the caller must look at
  // last to tell the two endings apart.
  while ((*last = reader->Next()) == 1) {
    std::string record;
    EXPECT_TRUE(reader->GetRecord(&record));
    records.push_back(record);
  }
  return records;
}

Texts ReadAll(const std::string& path) {
  RecordReader reader(path);
  int last = 0;
  Texts records = ReadAll(&reader, &last);
  EXPECT_EQ(last, 0);
  return records;
}

class RecordIoTest : public ::testing::Test {
 protected:
  TempDir dir_;
  std::string path_ = dir_.File("records");
};

TEST_F(RecordIoTest, WritesTheExactBytesAndReadsThemBack) {
  {
    // The enclosing block destroys the writer before the file is inspected.
    RecordWriter writer(path_);
    EXPECT_TRUE(writer.Write("a", 1));
    EXPECT_TRUE(writer.Write(std::string()));
    EXPECT_TRUE(writer.Write(StringPiece("bc")));
  }
  // The three records take 4 + 1, 4 + 0 and 4 + 2 bytes, 15 in all. The count must be given
  // because the data is full of NULs.
  EXPECT_EQ(ReadFileText(path_), std::string("\x01\0\0\0a\0\0\0\0\x02\0\0\0bc", 15));

  RecordReader reader(path_);
  int last = 0;
  EXPECT_EQ(ReadAll(&reader, &last), (Texts{"a", "", "bc"}));
  EXPECT_EQ(last, 0);
  EXPECT_EQ(reader.Next(), 0);
  std::string after_end = "unset";
  EXPECT_TRUE(reader.GetRecord(&after_end));
  EXPECT_EQ(after_end, "");  // the end of the file is no record
  // Reset makes a reader that has reached the end start again at the first record.
  ASSERT_TRUE(reader.Reset());
  ASSERT_EQ(reader.Next(), 1);
  const char* data = nullptr;
  uint32_t length = 0;
  StringPiece piece;
  EXPECT_TRUE(reader.GetRecord(&data, &length));
  EXPECT_TRUE(reader.GetRecord(&piece));
  EXPECT_EQ(StringPiece(data, length), "a");
  EXPECT_EQ(piece, "a");
}

TEST_F(RecordIoTest, ASecondWriterAppends) {
  { RecordWriter(path_).Write(StringPiece("first")); }
  { RecordWriter(path_).Write(StringPiece("second")); }
  EXPECT_EQ(ReadAll(path_), (Texts{"first", "second"}));
}

TEST_F(RecordIoTest, GrowsTheBufferForALargeRecord) {
  std::string large(3 * 1024 * 1024, '\0');
  // Bytes vary with position, for example index 8 holds 1048 >> 3 = 131, where a constant fill
  // would hide shifted data.
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 131 >> 3);
  {
    RecordWriter writer(path_);
    writer.Write(StringPiece("small"));
    writer.Write(large);
    // A small record behind the large one shows that the reader is still aligned after its buffer
    // has grown.
    writer.Write(StringPiece("after"));
  }
  EXPECT_EQ(ReadAll(path_), (Texts{"small", large, "after"}));
}

TEST_F(RecordIoTest, ACorruptTailEndsTheWalkWithAnError) {
  // One whole record precedes each damaged tail: three bytes where a length needs four, a length
  // of 9 with three bytes behind it, and a length of 2147483647 with none. The good record must
  // come out before the error.
  const std::string good("\x02\0\0\0ok", 6);
  const struct {
    const char* name;
    std::string tail;
    Texts records;
  } cases[] = {
      {"stray bytes", std::string("\x01\0\0", 3), {"Read size error."}},
      {"length past the end", std::string("\x09\0\0\0abc", 7), {"read error."}},
      {"huge length", std::string("\xff\xff\xff\x7f", 4), {"read error."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileText(path_, good + c.tail);
    RecordReader reader(path_);
    StderrCapture capture;
    int last = 0;
    EXPECT_EQ(ReadAll(&reader, &last), Texts{"ok"});
    EXPECT_EQ(last, -1);
    EXPECT_EQ(RecordTexts(capture.Lines()), c.records);
    // The failed step leaves no record current, not the one before it.
    std::string record = "unset";
    EXPECT_TRUE(reader.GetRecord(&record));
    EXPECT_EQ(record, "");
  }
}

TEST_F(RecordIoTest, MessagesRoundTripAndIncompleteOnesAreRefused) {
  tarvel::testing::Strict complete, incomplete;
  complete.set_id("one");
  incomplete.set_text("no id");
  {
    RecordWriter writer(path_);
    StderrCapture capture;
    EXPECT_TRUE(writer.WriteMessage(complete));
    // The refused message must leave no bytes behind, or the reads below would not find their
    // records in this order.
    EXPECT_FALSE(writer.WriteMessage(incomplete));
    EXPECT_EQ(RecordTexts(capture.Lines()), Texts{"Missing required fields.id"});
    // The bytes announce field 1 with five bytes of data, but only the four of "junk" follow. As a
    // record it is sound; as a message it cannot be parsed.
    writer.Write(StringPiece("\x0a\x05junk"));  // the body is cut short
    incomplete.set_id("two");
    EXPECT_TRUE(writer.WriteMessage(incomplete));
  }

  RecordReader reader(path_);
  tarvel::testing::Strict message;
  ASSERT_EQ(reader.Next(), 1);
  ASSERT_TRUE(reader.ParseCurrent(&message));
  EXPECT_EQ(message.id(), "one");
  ASSERT_EQ(reader.Next(), 1);
  {
    StderrCapture capture;
    EXPECT_FALSE(reader.ParseCurrent(&message));
    EXPECT_EQ(RecordTexts(capture.Lines()), Texts{"Missing required fields."});
  }
  ASSERT_TRUE(reader.Reset());
  StderrCapture capture;
  // Unlike Next with ParseCurrent, ReadMessage passes over the record that does not parse. The
  // second call therefore yields "two", and nothing is logged on the way.
  ASSERT_TRUE(reader.ReadMessage(&message));
  EXPECT_EQ(message.id(), "one");
  ASSERT_TRUE(reader.ReadMessage(&message));
  EXPECT_EQ(message.id(), "two");
  EXPECT_EQ(message.text(), "no id");
  EXPECT_FALSE(reader.ReadMessage(&message));
  EXPECT_TRUE(capture.Lines().empty());
}

TEST_F(RecordIoTest, RefusesWritesThatCannotLand) {
  RecordWriter writer(path_);
  StderrCapture capture;
  EXPECT_FALSE(writer.Write("abc", -1));
  EXPECT_EQ(RecordTexts(capture.Lines()), Texts{"RecordWriter error."});

  // On Linux this device opens normally and then fails writes as if the disk were full, so the
  // failure has to surface in the result of Write.
  RecordWriter full("/dev/full");
  StderrCapture full_capture;
  EXPECT_FALSE(full.Write(std::string(1 << 20, 'x')));
  EXPECT_EQ(RecordTexts(full_capture.Lines()), Texts{"RecordWriter error."});
}

TEST_F(RecordIoTest, FilesThatCannotBeOpenedEndTheProcess) {
  const std::string missing = dir_.File("no/such/file");
  // Braces are needed here: with parentheses the statement would declare a variable called missing
  // instead of constructing a writer from the path.
  EXPECT_EXIT(RecordWriter{missing}, ::testing::ExitedWithCode(1),
              "Fail to open file for writing:" + missing);
  EXPECT_EXIT(RecordReader{missing}, ::testing::ExitedWithCode(1), "Fail to open file:" + missing);
}

}  // namespace
}  // namespace tarvel
