/*
 * Exercises reading and writing protobuf messages as text or binary files, string replacement
 * inside messages, and compression of whole files. Each file test works in its own temporary
 * directory, writes through one helper or plain file access and reads back through another.
 * Failures are checked twice, by the returned false and by the log records captured from standard
 * error, so the wording and order of those records are part of what is pinned here.
 */
#include "common/tarvel/util/file/proto_util.h"

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/tarvel/util/encode/zlib_util.h"
#include "test_records.pb.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace tarvel {
namespace {

using google::protobuf::util::MessageDifferencer;
using testing::Node;
using testing::ReadFileText;
using testing::RecordTexts;
using testing::StderrCapture;
using testing::Strict;
using testing::TempDir;
using testing::WriteFileText;
using Texts = std::vector<std::string>;

// The library's own records, without the message library's complaints.
Texts OwnRecords(StderrCapture* capture) {
  Texts lines;
  for (const std::string& line : capture->Lines()) {
    // Searching backwards from position 0 can match only at the start, so this drops lines that
    // begin with the marker and keeps lines that merely contain it.
    if (line.rfind("[libprotobuf", 0) != 0) lines.push_back(line);
  }
  return RecordTexts(lines);
}

Node SampleTree() {
  Node node;
  node.set_name("root");
  // The explicit length 3 is needed because the literal begins with a NUL, which would otherwise
  // end the string at once.
  node.set_blob(std::string("\0\x01\xff", 3));
  node.add_tags("t1");
  node.add_tags("t2");
  node.set_count(-7);
  node.set_second("picked");
  node.mutable_child()->set_name("leaf");
  node.mutable_child()->mutable_child()->set_count(3);
  return node;
}

class ProtoUtilTest : public ::testing::Test {
 protected:
  TempDir dir_;
  // Members are initialised in declaration order, so dir_ must stay above path_.
  std::string path_ = dir_.File("message");
};

TEST_F(ProtoUtilTest, TextAndBinaryFilesRoundTrip) {
  const Node tree = SampleTree();
  Node back;
  ASSERT_TRUE(WriteTextProtoFile(path_, tree));
  EXPECT_NE(ReadFileText(path_).find("name: \"root\""), std::string::npos);
  ASSERT_TRUE(ReadTextProtoFile(path_, &back));
  EXPECT_TRUE(MessageDifferencer::Equals(back, tree));

  ASSERT_TRUE(WriteBinaryProtoFile(path_, tree));
  EXPECT_EQ(ReadFileText(path_), tree.SerializeAsString());
  // Without clearing, the values left by the earlier read could make the next comparison pass.
  back.Clear();
  ASSERT_TRUE(ReadBinaryProtoFile(path_, &back));
  EXPECT_TRUE(MessageDifferencer::Equals(back, tree));
  back.Clear();
  ASSERT_TRUE(ReadBinaryProtoFileMapped(path_, &back));
  EXPECT_TRUE(MessageDifferencer::Equals(back, tree));
}

TEST_F(ProtoUtilTest, AnEmptyMessageIsAnEmptyFile) {
  ASSERT_TRUE(WriteBinaryProtoFile(path_, Node()));
  EXPECT_EQ(ReadFileText(path_), "");
  // The target starts out filled, so a size of zero afterwards proves that reading replaced the
  // old content instead of merging into it.
  Node back = SampleTree();
  ASSERT_TRUE(ReadBinaryProtoFile(path_, &back));
  EXPECT_EQ(back.ByteSizeLong(), 0u);
  back = SampleTree();
  ASSERT_TRUE(ReadBinaryProtoFileMapped(path_, &back));
  EXPECT_EQ(back.ByteSizeLong(), 0u);
  Strict strict;
  StderrCapture capture;
  // Zero bytes are a valid Node but not a valid Strict, which has a required id; the mapped read
  // must report that as a parse failure.
  EXPECT_FALSE(ReadBinaryProtoFileMapped(path_, &strict));
  EXPECT_EQ(OwnRecords(&capture), Texts{"Unable to parse content of proto file " + path_});
}

TEST_F(ProtoUtilTest, AMissingRequiredFieldIsRefused) {
  Strict incomplete;
  incomplete.set_text("no id");
  StderrCapture capture;
  EXPECT_FALSE(WriteBinaryProtoFile(path_, incomplete));
  // Partial serialisation skips the required-field check, which puts on disk the message that the
  // writer has just refused.
  WriteFileText(path_, incomplete.SerializePartialAsString());
  EXPECT_FALSE(ReadBinaryProtoFile(path_, &incomplete));
  EXPECT_FALSE(ReadBinaryProtoFileMapped(path_, &incomplete));
  WriteFileText(path_, "text: \"no id\"\n");
  EXPECT_FALSE(ReadTextProtoFile(path_, &incomplete));
  const std::string unparsable = "Unable to parse content of proto file " + path_;
  // One record comes from the refused write and three from the binary, mapped and text reads, in
  // call order. The extra parentheses keep the commas inside the braces from splitting the macro's
  // arguments.
  EXPECT_EQ(OwnRecords(&capture), (Texts{"Unable to serialize binary proto message", unparsable,
                                         unparsable, unparsable}));
}

TEST_F(ProtoUtilTest, UnreadableAndUnwritableFilesAreReported) {
  const std::string missing = dir_.File("missing");
  const std::string unwritable = dir_.File("no/such/file");
  // A field name without a value is malformed text format, so this file can be read but not
  // parsed.
  WriteFileText(path_, "name: ");
  const std::string failed = "Failed reading file from " + missing;
  const std::string cannot_write = "Unable to write to proto file " + unwritable;
  Node node;
  const struct {
    std::function<bool()> call;
    std::string record;
  } cases[] = {
      {[&] { return ReadTextProtoFile(missing, &node); }, failed},
      {[&] { return ReadBinaryProtoFile(missing, &node); }, failed},
      {[&] { return ReadBinaryProtoFileMapped(missing, &node); }, failed},
      {[&] { return ReadTextProtoFileWithReplace(missing, "a", "b", &node); }, failed},
      {[&] { return WriteTextProtoFile(unwritable, node); }, cannot_write},
      {[&] { return WriteBinaryProtoFile(unwritable, node); }, cannot_write},
      {[&] { return ReadTextProtoFile(path_, &node); },
       "Unable to parse content of proto file " + path_},
  };
  for (const auto& c : cases) {
    // A fresh capture for each case ensures that the last record belongs to this call and not to
    // an earlier one.
    StderrCapture capture;
    EXPECT_FALSE(c.call()) << c.record;
    // The file layer may add its own reason first; ours comes last.
    const Texts records = OwnRecords(&capture);
    ASSERT_FALSE(records.empty()) << c.record;
    EXPECT_EQ(records.back(), c.record);
  }
}

TEST(ReplaceInStringFieldsTest, ReplacesInPresentMessagesOfASelfContainingType) {
  Node node;
  node.set_name("abca");
  // This literal is taken as a C string and ends at its NUL, so the blob holds just "a" and
  // becomes "aa" below.
  node.set_blob("a\0a");
  node.add_tags("a");
  node.set_second("a");
  node.mutable_child()->set_name("banana");
  // Creates an empty grandchild: it is present, so its unset note is filled in too, but it has no
  // child of its own.
  node.mutable_child()->mutable_child();

  // The replacement contains the search text, so replaced output must not be scanned again or the
  // work would never end. In "banana" each of the three original letters is doubled once, giving
  // "baanaanaa".
  ReplaceInStringFields("a", "aa", &node);
  EXPECT_EQ(node.name(), "aabcaa");
  EXPECT_EQ(node.blob(), "aa");
  // Repeated strings are left as they are.
  EXPECT_EQ(node.tags(0), "a");
  EXPECT_TRUE(node.has_note());  // an unset field takes its replaced default
  EXPECT_EQ(node.note(), "aa-defaault");
  // Writing a default into another member of the oneof would clear second, so unset members have
  // to be passed over.
  EXPECT_EQ(node.choice_case(), Node::kSecond);
  EXPECT_EQ(node.second(), "aa");
  EXPECT_EQ(node.child().name(), "baanaanaa");
  EXPECT_EQ(node.child().child().note(), "aa-defaault");
  // An absent child must stay absent; creating one at each level would recurse without end in a
  // type that contains itself.
  EXPECT_FALSE(node.child().child().has_child());
  EXPECT_FALSE(node.child().child().has_count());

  Node untouched;
  untouched.set_name("abc");
  // An empty search text turns the whole call into a no-op: even the default of note is not
  // written.
  ReplaceInStringFields("", "x", &untouched);
  EXPECT_FALSE(untouched.has_note());
  EXPECT_EQ(untouched.name(), "abc");
  EXPECT_EQ(untouched.choice_case(), Node::CHOICE_NOT_SET);
}

TEST_F(ProtoUtilTest, ReadsPlainAndCompressedTextWithReplacement) {
  const std::string text = "name: \"hello $USER\" child { name: \"$USER's\" }\n";
  std::string compressed;
  ASSERT_TRUE(ZlibCompress(text, &compressed));
  // The same call takes plain text and a zlib stream, and the replacement is applied after
  // decompression, since the compressed bytes do not spell out the placeholder reliably.
  for (const std::string& content : {text, compressed}) {
    WriteFileText(path_, content);
    Node node;
    ASSERT_TRUE(ReadTextProtoFileWithReplace(path_, "$USER", "ann", &node));
    EXPECT_EQ(node.name(), "hello ann");
    EXPECT_EQ(node.child().name(), "ann's");
  }

  std::string garbage_compressed;
  ASSERT_TRUE(ZlibCompress("name: ", &garbage_compressed));
  // The first content inflates well but is malformed text, the second is a stream missing its last
  // six bytes, and the third is neither a stream nor text. All three end in the same single
  // record.
  for (const std::string& content :
       {garbage_compressed, compressed.substr(0, compressed.size() - 6), std::string("\x01\x02")}) {
    WriteFileText(path_, content);
    Node node;
    StderrCapture capture;
    EXPECT_FALSE(ReadTextProtoFileWithReplace(path_, "$USER", "ann", &node));
    EXPECT_EQ(OwnRecords(&capture), Texts{"Unable to parse content of proto file " + path_});
  }
}

TEST_F(ProtoUtilTest, CompressesAndUncompressesWholeFiles) {
  const std::string content(50000, 'q');
  const std::string plain = dir_.File("plain"), packed = dir_.File("packed"),
                    back = dir_.File("back");
  WriteFileText(plain, content);
  CompressFile(plain, packed);
  std::string expected;
  ASSERT_TRUE(ZlibCompress(content, &expected));
  // The packed file is exactly the zlib stream, with no header or length of its own.
  EXPECT_EQ(ReadFileText(packed), expected);
  UncompressFile(packed, back);
  EXPECT_EQ(ReadFileText(back), content);

  // Input that is missing or does not uncompress leaves the output alone.
  WriteFileText(back, "previous");
  StderrCapture capture;
  // A run of plain 'q' characters is no zlib stream, so this call fails before it touches the
  // output.
  UncompressFile(plain, back);
  WriteFileText(packed, expected.substr(0, expected.size() / 2));
  UncompressFile(packed, back);
  CompressFile(dir_.File("missing"), back);
  EXPECT_EQ(ReadFileText(back), "previous");
  const Texts records = OwnRecords(&capture);
  // Only the first and last records are pinned, because the file layer may add others in between.
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.front(), "Unable to uncompress file " + plain);
  EXPECT_EQ(records.back(), "Failed reading file from " + dir_.File("missing"));
}

TEST_F(ProtoUtilTest, AnUnwritableOutputEndsTheProcess) {
  WriteFileText(path_, "content");
  // The input exists, so the exit with code 1 comes from the output side. The call runs in a child
  // process, which leaves the test program alive.
  EXPECT_EXIT(CompressFile(path_, dir_.File("no/such/file")), ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace tarvel
