/*
 * Exercises the stream layer that picks a file, a pipe, a standard stream or a file offset from
 * the form of a name. The tests first pin the classification of names, then open real files and
 * shell commands through Output and Input, and finally use the implementation classes directly.
 * Failure handling is a large part: Open returns false, the constructors and misused accessors
 * raise errors, and destructors only log. Logged text is captured from standard error and mostly
 * compared by its ending, which leaves the header free to change.
 */
#include "common/tarvel/util/kaldi_io.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/tarvel/util/kaldi_io_impl.h"
#include "tests/support/error_text.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unwinding.h"

namespace kaldi {
namespace {

using tarvel::testing::ErrorOf;
using tarvel::testing::ReadFileText;
using tarvel::testing::StderrCapture;
using tarvel::testing::TempDir;
using tarvel::testing::WriteFileText;
using ::testing::EndsWith;
using ::testing::HasSubstr;

// Reads straight from the stream buffer, so whitespace and NUL bytes are kept, which formatted
// extraction would skip or split on.
std::string ReadAll(std::istream& is) {
  return std::string(std::istreambuf_iterator<char>(is), std::istreambuf_iterator<char>());
}

// For output the pipe sign must come first. Blanks at either end, a "t," or "b," prefix and a
// trailing offset are refused, while digits without a colon are an ordinary part of a file name.
TEST(KaldiIoTest, ClassifiesOutputNames) {
  struct Case {
    const char* name;
    OutputNameKind kind;
  } cases[] = {
      {"", kOutputStandard},
      {"-", kOutputStandard},
      {"|gzip -c >x.gz", kOutputPipe},
      {"| cat", kOutputPipe},
      {"gzip -c >x.gz|", kOutputNone},
      {" x", kOutputNone},
      {"x ", kOutputNone},
      {"t,x", kOutputNone},
      {"b,x", kOutputNone},
      {"foo.ark:123", kOutputNone},
      {"foo123", kOutputFile},
      {"12345", kOutputFile},
      {"dir/x.ark", kOutputFile},
      {"t", kOutputFile},
      {"a|b1", kOutputFile},
  };
  for (const Case& c : cases) EXPECT_EQ(ClassifyWxfilename(c.name), c.kind) << c.name;

  StderrCapture capture;
  // Kept out of the table because this refusal also logs a warning, which is captured and
  // compared.
  EXPECT_EQ(ClassifyWxfilename("foo:bar|baz"), kOutputNone);
  EXPECT_THAT(capture.Stop(),
              EndsWith(") Trying to classify wxfilename with pipe symbol in the wrong place (pipe "
                       "without | at the beginning?): foo:bar|baz\n"));
}

// For input the pipe sign must come last. An offset needs digits alone after the colon, so
// "foo.ark:123" has one and "foo:12x" is a plain file name; "b,x|" is refused in spite of its
// closing pipe sign.
TEST(KaldiIoTest, ClassifiesInputNames) {
  struct Case {
    const char* name;
    InputNameKind kind;
  } cases[] = {
      {"", kInputStandard},     {"-", kInputStandard},     {"gunzip -c x.gz|", kInputPipe},
      {"|cat", kInputNone},     {" x", kInputNone},        {"x\t", kInputNone},
      {"t,x", kInputNone},      {"b,x|", kInputNone},      {"foo.ark:123", kInputOffsetFile},
      {":0", kInputOffsetFile}, {"foo123", kInputFile},    {"12345", kInputFile},
      {"foo:12x", kInputFile},  {"dir/x.ark", kInputFile}, {"a|b1", kInputFile},
  };
  for (const Case& c : cases) EXPECT_EQ(ClassifyRxfilename(c.name), c.kind) << c.name;

  StderrCapture capture;
  EXPECT_EQ(ClassifyRxfilename("a|b"), kInputNone);
  EXPECT_THAT(capture.Stop(),
              EndsWith(") Trying to classify rxfilename with pipe symbol in the wrong place (pipe "
                       "without | at the end?): a|b\n"));
}

TEST(KaldiIoTest, PrintableNames) {
  EXPECT_EQ(PrintableInputName("-"), "standard input");
  EXPECT_EQ(PrintableOutputName(""), "standard output");
  // Commands are quoted because they contain blanks; file names are printed bare.
  EXPECT_EQ(PrintableInputName("gunzip -c a.gz|"), "'gunzip -c a.gz|'");
  EXPECT_EQ(PrintableOutputName("dir/a.ark"), "dir/a.ark");
}

class KaldiIoFileTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(KaldiIoFileTest, BinaryHeaderBytesAndPrecision) {
  for (bool binary : {true, false}) {
    std::string path = dir_.File(binary ? "b.ark" : "t.ark");
    {
      Output out(path, binary);
      // Opening with a header raises the precision to 7 digits in both modes.
      EXPECT_EQ(out.Stream().precision(), 7);
      out.Stream() << "x";
      EXPECT_TRUE(out.Close());
      // A second Close has nothing to close and reports false.
      EXPECT_FALSE(out.Close());
    }
    // Binary files start with a NUL and 'B', text files with nothing extra. Input removes the mark
    // again, so both modes read back "x".
    EXPECT_EQ(ReadFileText(path), binary ? std::string("\0Bx", 3) : "x");

    // Starts with the wrong answer, so the check passes only if Input really sets the flag.
    bool contents_binary = !binary;
    Input in(path, &contents_binary);
    EXPECT_EQ(contents_binary, binary);
    EXPECT_EQ(ReadAll(in.Stream()), "x");
  }
  std::string path = dir_.File("raw");
  // The last argument turns the header off, and the stream then keeps the standard default
  // precision of 6, although binary is true.
  Output out(path, true, false);
  EXPECT_EQ(out.Stream().precision(), 6);
}

TEST_F(KaldiIoFileTest, BadBinaryHeader) {
  std::string path = dir_.File("bad");
  // A NUL promises a binary mark, but 'A' follows where 'B' is required.
  WriteFileText(path, std::string("\0Ax", 3));
  Input in;
  bool binary = false;
  EXPECT_FALSE(in.Open(path, &binary));
  // A bad header fails the call yet leaves the stream open, with the NUL consumed and 'A' still to
  // be read. The constructor below turns the same failure into an error.
  EXPECT_TRUE(in.IsOpen());
  EXPECT_EQ(ReadAll(in.Stream()), "Ax");
  StderrCapture capture;
  EXPECT_THAT(ErrorOf([&] { Input again(path, &binary); }),
              EndsWith(") Error opening input stream " + path));
}

TEST_F(KaldiIoFileTest, OffsetReadsForwardsBackwardsAndAcrossFiles) {
  std::string data;
  // The letters repeat every 23 bytes, and the different offsets used below all fall on different
  // letters. Offset 60, for example, holds 'A' + 14, which is 'O', so landing on another tested
  // offset would show.
  for (int i = 0; i < 400; ++i) data += static_cast<char>('A' + i % 23);
  std::string path = dir_.File("data");
  std::string other = dir_.File("other");
  WriteFileText(path, data);
  WriteFileText(other, "0123456789");

  Input in;
  // One Input is reopened without closing it: small and large steps forward, a jump back, the same
  // offset twice and the last byte.
  for (int offset : {10, 60, 159, 300, 5, 5, 399}) {
    ASSERT_TRUE(in.Open(path + ":" + std::to_string(offset))) << offset;
    EXPECT_EQ(in.Stream().get(), data[offset]) << offset;
  }
  // Reading to the end leaves the stream failed; a reopen still seeks.
  ReadAll(in.Stream());
  ASSERT_TRUE(in.Open(path + ":1"));
  EXPECT_EQ(in.Stream().get(), data[1]);
  ASSERT_TRUE(in.Open(other + ":3"));
  EXPECT_EQ(ReadAll(in.Stream()), "3456789");
  // A failed open also gives up the file that was open before, so nothing stale can be read.
  EXPECT_FALSE(in.Open(dir_.File("missing") + ":3"));
  EXPECT_FALSE(in.IsOpen());

  // Twenty nines exceed what 64 bits can hold, so the name has the form of an offset but no usable
  // value, which is raised as an error instead of a false result.
  std::string huge = path + ":" + std::string(20, '9');
  EXPECT_THAT(ErrorOf([&] { in.Open(huge); }),
              EndsWith(") Cannot get offset from filename " + huge +
                       " (possibly you compiled in 32-bit and have a >32-bit byte offset into a "
                       "file; you'll have to compile 64-bit."));
  WriteFileText(dir_.File("foo:12x"), "named");
  Input named(dir_.File("foo:12x"));
  EXPECT_EQ(ReadAll(named.Stream()), "named");
}

TEST_F(KaldiIoFileTest, PipeRoundTrip) {
  std::string path = dir_.File("x.gz");
  std::string text(200000, 'q');
  // The distinct ending shows that the last part of the text got through as well.
  text += "end";
  {
    // Leaving the block closes the pipe and waits for the command, so the compressed file is
    // complete before it is read.
    Output out("|gzip -c >" + path, true);
    out.Stream() << text;
  }
  bool binary = false;
  Input in("gunzip -c " + path + "|", &binary);
  EXPECT_TRUE(binary);
  EXPECT_EQ(ReadAll(in.Stream()), text);
}

TEST_F(KaldiIoFileTest, PipeWarnings) {
  StderrCapture capture;
  {
    // The command produces no output and exits with 3. The empty pipe gives the first warning, and
    // closing it as the block ends gives the second.
    Input in("exit 3 |");
    EXPECT_EQ(ReadAll(in.Stream()), "");
  }
  std::vector<std::string> lines = capture.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], EndsWith(") Pipe opened with command 'exit 3 |' is empty."));
  EXPECT_THAT(lines[1], EndsWith(") Pipe exit 3 | had nonzero return status 3"));
}

TEST_F(KaldiIoFileTest, WritingToAPipeWhoseReaderLeftFailsWithoutASignal) {
  std::string chunk(1 << 16, 'z');
  Output out("| true", false);
  // The command exits without reading, so a write soon fails; at most 64 chunks of 65536 bytes, 4
  // MiB, are tried. Left to its default action, the broken-pipe signal would kill the test program
  // here.
  for (int i = 0; i < 64 && out.Stream().good(); ++i) out.Stream() << chunk;
  EXPECT_FALSE(out.Close());

  StderrCapture capture;
  {
    // With no explicit Close the failure is found by the destructor, which logs it and lets the
    // test carry on.
    Output in_destructor("| true", false);
    for (int i = 0; i < 64 && in_destructor.Stream().good(); ++i) in_destructor.Stream() << chunk;
  }
  EXPECT_THAT(capture.Stop(), HasSubstr(") Error closing output file '| true'\n"));
}

TEST_F(KaldiIoFileTest, OpenFailuresAndStreamErrors) {
  StderrCapture capture;
  Output out;
  EXPECT_FALSE(out.Open("a |", false, true));
  EXPECT_FALSE(out.Open(dir_.File("no/such/dir"), false, true));
  EXPECT_FALSE(out.IsOpen());
  // Asking for the stream of something that is not open raises an error instead of returning false
  // as Open does.
  EXPECT_THAT(ErrorOf([&] { out.Stream(); }), EndsWith(") Output::Stream() called but not open."));
  EXPECT_THAT(ErrorOf([&] { Output bad("b,x", false); }),
              EndsWith(") Error opening output stream b,x"));
  Input in;
  EXPECT_FALSE(in.Open(dir_.File("missing")));
  EXPECT_THAT(ErrorOf([&] { in.Stream(); }), EndsWith(") Input::Stream(), not open."));
  EXPECT_THAT(capture.Stop(), HasSubstr(") Invalid output filename format 'a |'\n"));

  // The implementation classes have reports of their own, reached here by using them directly.
  FileOutputImpl file;
  EXPECT_THAT(ErrorOf([&] { file.Stream(); }),
              EndsWith(") FileOutputImpl::Stream(), file is not open."));
  ASSERT_TRUE(file.Open(dir_.File("f"), true));
  // The file is still open from the call above, and this class refuses to open again without a
  // Close in between.
  EXPECT_THAT(ErrorOf([&] { file.Open(dir_.File("f"), true); }),
              EndsWith(") FileOutputImpl::Open(), open called on already open file."));
  PipeInputImpl pipe;
  EXPECT_THAT(ErrorOf([&] { pipe.Close(); }),
              EndsWith(") PipeInputImpl::Close(), file is not open."));
}

// The shell starts even when its command is bound to fail, so opening succeeds and the exit
// status, known only once the command has ended, decides what Close returns.
TEST_F(KaldiIoFileTest, APipeCommandThatFailsIsAFailedClose) {
  struct Case {
    std::string name;
    bool closed;
  };
  const Case cases[] = {
      {"| cat > " + dir_.File("no/dir/f"), false},
      {"| exit 5", false},
      {"| cat > " + dir_.File("f"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StderrCapture capture;
    Output out(c.name, false);
    out.Stream() << "data";
    EXPECT_EQ(out.Close(), c.closed);
    if (!c.closed) {
      EXPECT_THAT(capture.Stop(), HasSubstr(" had nonzero return status "));
    }
  }
  // Close has waited for the command, so the file can be read at once.
  EXPECT_EQ(ReadFileText(dir_.File("f")), "data");

  StderrCapture capture;
  { Output in_destructor("| exit 5", false); }
  EXPECT_THAT(capture.Stop(), HasSubstr(") Error closing output file '| exit 5'\n"));
}

TEST_F(KaldiIoFileTest, OnlyWhatReadsAsAStreamOpensAsInput) {
  Input in;
  // On Linux a directory can be opened for reading and fails only at the first read, so a
  // successful open alone does not prove that the name is usable. Adding an offset must not get
  // round the check.
  EXPECT_FALSE(in.Open(dir_.path()));
  EXPECT_FALSE(in.Open(dir_.path() + ":0"));
  EXPECT_FALSE(in.IsOpen());
  EXPECT_THAT(ErrorOf([&] { Input folder(dir_.path()); }),
              EndsWith(") Error opening input stream " + dir_.path()));
  // A source that is empty from the start is still readable, so having no data must not count as a
  // failure to open.
  ASSERT_TRUE(in.Open("/dev/null"));
  EXPECT_EQ(ReadAll(in.Stream()), "");
}

TEST_F(KaldiIoFileTest, AccessorsAfterAReportDuringUnwindingStaySafe) {
  // An ERROR report cannot throw while another exception unwinds, so the
  // operation goes on past it: it must then hand back something harmless.
  StderrCapture capture;
  Output out;
  Input in;
  PipeInputImpl pipe_in;
  PipeOutputImpl pipe_out;
  StandardInputImpl standard_in;
  StandardOutputImpl standard_out;
  OffsetFileInputImpl offset;
  // The file exists, so the offset case below can fail only because of its number.
  WriteFileText(dir_.File("f"), "text");
  // Each flag starts at the value the checks reject, so the test cannot pass if the lambda is
  // never run.
  bool writes_failed = false, reads_failed = false, opened = true, closed = true;
  tarvel::testing::WhileUnwinding([&] {
    out.Stream() << "x";
    pipe_out.Stream() << "x";
    standard_out.Stream() << "x";
    writes_failed = out.Stream().fail() && pipe_out.Stream().fail() && standard_out.Stream().fail();
    std::string word;
    in.Stream() >> word;
    pipe_in.Stream() >> word;
    standard_in.Stream() >> word;
    // The substitute must not be the real standard input, whose failed state would then affect the
    // whole process.
    reads_failed = in.Stream().fail() && pipe_in.Stream().fail() && standard_in.Stream().fail() &&
                   &standard_in.Stream() != &std::cin;
    pipe_in.Close();
    closed = pipe_out.Close();
    // The file name is good but the offset overflows; with the error unable to throw, the call has
    // to return false instead.
    opened = offset.Open(dir_.File("f") + ":99999999999999999999", true);
  });
  EXPECT_TRUE(writes_failed);
  EXPECT_TRUE(reads_failed);
  EXPECT_FALSE(closed);
  EXPECT_FALSE(opened);
  const std::string errors = capture.Stop();
  // Being unable to throw must not silence a report, so the text of each one is looked for in the
  // captured output.
  for (const char* report :
       {") Output::Stream() called but not open.",
        ") PipeOutputImpl::Stream(), object not initialized.",
        ") StandardOutputImpl::Stream(), object not initialized.", ") Input::Stream(), not open.",
        ") PipeInputImpl::Stream(), object not initialized.",
        ") StandardInputImpl::Stream(), object not initialized.",
        ") PipeInputImpl::Close(), file is not open.",
        ") PipeOutputImpl::Close(), file is not open.", ") Cannot get offset from filename "}) {
    EXPECT_THAT(errors, HasSubstr(report));
  }
}

TEST(KaldiIoTest, StandardStreams) {
  Output out("-", false);
  // The addresses are compared because the process-wide stream itself must be handed out, not a
  // copy with its own buffer.
  EXPECT_EQ(&out.Stream(), &std::cout);
  Input in("");
  EXPECT_EQ(&in.Stream(), &std::cin);
  // Never opened, so its accessor raises an error instead of quietly falling back to standard
  // input.
  StandardInputImpl standard;
  EXPECT_THAT(ErrorOf([&] { standard.Stream(); }),
              EndsWith(") StandardInputImpl::Stream(), object not initialized."));
}

}  // namespace
}  // namespace kaldi
