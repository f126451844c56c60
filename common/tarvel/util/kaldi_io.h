#ifndef COMMON_TARVEL_UTIL_KALDI_IO_H_
#define COMMON_TARVEL_UTIL_KALDI_IO_H_

#include <istream>
#include <memory>
#include <ostream>
#include <string>

namespace kaldi {

// What an input name refers to: "" or "-" standard input, "cmd |" a command's
// output, "file:123" a byte offset into a file, anything else a file.
enum InputNameKind {
  kInputNone = 0,
  kInputFile = 1,
  kInputStandard = 2,
  kInputOffsetFile = 3,
  kInputPipe = 4,
};

// What an output name refers to: "" or "-" standard output, "| cmd" a
// command's input, anything else a file.
enum OutputNameKind {
  kOutputNone = 0,
  kOutputFile = 1,
  kOutputStandard = 2,
  kOutputPipe = 3,
};

InputNameKind ClassifyRxfilename(const std::string& name);
OutputNameKind ClassifyWxfilename(const std::string& name);

// The name as messages show it: "standard input" / "standard output" for ""
// and "-", else the name quoted for a shell where it needs quoting.
std::string PrintableInputName(const std::string& name);
std::string PrintableOutputName(const std::string& name);

// Binary content starts with the bytes 0x00 'B'. Reading reports text and
// consumes nothing unless the first byte is 0x00; false for 0x00 followed by
// anything but 'B'. Both raise the stream's precision to at least 7.
bool ReadBinaryHeader(std::istream& is, bool* binary);
void WriteBinaryHeader(std::ostream& os, bool binary);

class InputImplBase;
class OutputImplBase;

// A named source. Opening failures return false from Open (with a WARNING for
// an unusable name) and are an ERROR in the constructor.
class Input {
 public:
  Input();
  explicit Input(const std::string& name, bool* contents_binary = nullptr);
  ~Input();
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // With contents_binary, also reads the binary header into it. An offset
  // input reopened on the same file only seeks.
  bool Open(const std::string& name, bool* contents_binary = nullptr);
  bool IsOpen() const { return impl_ != nullptr; }
  std::istream& Stream();
  void Close();

 private:
  bool OpenInternal(const std::string& name, bool file_binary, bool* contents_binary);

  std::unique_ptr<InputImplBase> impl_;
};

// A named sink. Closing failures in the destructor are reported and dropped.
class Output {
 public:
  Output();
  Output(const std::string& name, bool binary, bool write_header = true);
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  bool Open(const std::string& name, bool binary, bool write_header);
  bool IsOpen() const { return impl_ != nullptr; }
  std::ostream& Stream();
  // False when nothing is open or the data could not all be written.
  bool Close();

 private:
  std::unique_ptr<OutputImplBase> impl_;
  std::string filename_;
};

}  // namespace kaldi

#endif  // COMMON_TARVEL_UTIL_KALDI_IO_H_
