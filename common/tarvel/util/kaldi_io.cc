/*
 * Opens named inputs and outputs that may be files, standard streams, commands or, for inputs,
 * byte offsets into files. The form of the name alone selects the kind; a matching implementation
 * object is then created, opened and owned by the Input or Output, which forwards stream calls to
 * it. A binary header can be handled straight after opening, before the caller uses the stream.
 * Asking a closed object for its stream is an error report, with a failed stream as the fallback.
 */
#include "common/tarvel/util/kaldi_io.h"

#include <cctype>

#include "common/tarvel/util/kaldi_error.h"
#include "common/tarvel/util/kaldi_io_impl.h"
#include "common/tarvel/util/parse_options.h"

namespace kaldi {
namespace {

// The cast matters because isspace is undefined for negative values other than EOF, which a plain
// char can hold.
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// "t," and "b," prefixes belong to table specifiers, not to stream names.
bool HasTableModePrefix(const std::string& name) {
  return name.size() >= 2 && (name[0] == 't' || name[0] == 'b') && name[1] == ',';
}

// For a name ending in a digit: whether the run of final digits follows ":".
bool EndsInOffset(const std::string& name) {
  // Needs a non-empty name, or the subtraction would wrap. "a.ark:123" stops at the colon and is
  // an offset; "123" runs down to index 0, finds a digit there and is not.
  size_t pos = name.size() - 1;
  while (pos > 0 && std::isdigit(static_cast<unsigned char>(name[pos]))) --pos;
  return name[pos] == ':';
}

bool EndsInDigit(const std::string& name) {
  return std::isdigit(static_cast<unsigned char>(name.back())) != 0;
}

}  // namespace

// The empty name is handled first because front() and back() need a character. An offset such as
// "a.ark:123" is refused, since output cannot start at a position inside a file.
OutputNameKind ClassifyWxfilename(const std::string& name) {
  if (name.empty() || name == "-") return kOutputStandard;
  if (name.front() == '|') return kOutputPipe;
  if (IsSpace(name.front()) || IsSpace(name.back())) return kOutputNone;
  if (HasTableModePrefix(name)) return kOutputNone;
  if (name.back() == '|') return kOutputNone;
  if (EndsInDigit(name)) return EndsInOffset(name) ? kOutputNone : kOutputFile;
  if (name.find('|') != std::string::npos) {
    KALDI_WARN << "Trying to classify wxfilename with pipe symbol in the wrong place (pipe "
                  "without | at the beginning?): "
               << name;
    return kOutputNone;
  }
  return kOutputFile;
}

// "cat a |" is a pipe, while "cat a | " with a blank at the end is refused, because the blank is
// tested before the bar.
InputNameKind ClassifyRxfilename(const std::string& name) {
  if (name.empty() || name == "-") return kInputStandard;
  if (name.front() == '|' || IsSpace(name.front())) return kInputNone;
  if (IsSpace(name.back())) return kInputNone;
  if (HasTableModePrefix(name)) return kInputNone;
  if (name.back() == '|') return kInputPipe;
  if (EndsInDigit(name)) return EndsInOffset(name) ? kInputOffsetFile : kInputFile;
  if (name.find('|') != std::string::npos) {
    KALDI_WARN << "Trying to classify rxfilename with pipe symbol in the wrong place (pipe "
                  "without | at the end?): "
               << name;
    return kInputNone;
  }
  return kInputFile;
}

std::string PrintableInputName(const std::string& name) {
  if (name.empty() || name == "-") return "standard input";
  return ParseOptions::EscapeForShell(name);
}

std::string PrintableOutputName(const std::string& name) {
  if (name.empty() || name == "-") return "standard output";
  return ParseOptions::EscapeForShell(name);
}

void WriteBinaryHeader(std::ostream& os, bool binary) {
  if (binary) {
    os.put('\0');
    os.put('B');
  }
  // Only raises the precision: the default of 6 becomes 7, while a caller's 10 is kept.
  if (os.precision() < 7) os.precision(7);
}

// Peeking leaves the first byte of text content for the caller. An empty stream peeks as EOF and
// so counts as text. When false is returned, the 0x00 has already been consumed.
bool ReadBinaryHeader(std::istream& is, bool* binary) {
  if (is.peek() != '\0') {
    *binary = false;
    return true;
  }
  is.get();
  if (is.peek() != 'B') return false;
  is.get();
  *binary = true;
  return true;
}

// Defined here and not in the header, where OutputImplBase is only declared: the unique_ptr needs
// the complete type to destroy it.
Output::Output() = default;

Output::Output(const std::string& name, bool binary, bool write_header) {
  if (!Open(name, binary, write_header)) {
    impl_.reset();
    KALDI_ERR << "Error opening output stream " << PrintableOutputName(name);
  }
}

Output::~Output() {
  if (impl_ == nullptr) return;
  bool ok = impl_->Close();
  impl_.reset();
  if (!ok) {
    // The error report prints its line and then throws; an exception leaving this destructor would
    // end the process, so it is caught here.
    try {
      KALDI_ERR << "Error closing output file " << PrintableOutputName(filename_);
    } catch (const std::runtime_error&) {
    }
  }
}

bool Output::Open(const std::string& name, bool binary, bool write_header) {
  if (impl_ != nullptr && !Close()) {
    // The report normally throws; the return below is reached only while another exception is
    // unwinding. filename_ still names the old output at this point.
    KALDI_ERR << "Output::Open(), failed to close output stream: "
              << PrintableOutputName(filename_);
    return false;
  }
  filename_ = name;
  std::unique_ptr<OutputImplBase> impl;
  switch (ClassifyWxfilename(name)) {
    case kOutputFile:
      impl = std::make_unique<FileOutputImpl>();
      break;
    case kOutputStandard:
      impl = std::make_unique<StandardOutputImpl>();
      break;
    case kOutputPipe:
      impl = std::make_unique<PipeOutputImpl>();
      break;
    case kOutputNone:
      KALDI_WARN << "Invalid output filename format " << PrintableOutputName(name);
      return false;
  }
  if (!impl->Open(name, binary)) return false;
  if (write_header) {
    WriteBinaryHeader(impl->Stream(), binary);
    if (!impl->Stream().good()) return false;
  }
  // Ownership moves only after the open and the header have succeeded, so a failed Open leaves the
  // object closed.
  impl_ = std::move(impl);
  return true;
}

std::ostream& Output::Stream() {
  if (impl_ == nullptr) {
    KALDI_ERR << "Output::Stream() called but not open.";
    return FailedOutputStream();
  }
  return impl_->Stream();
}

bool Output::Close() {
  if (impl_ == nullptr) return false;
  bool ok = impl_->Close();
  impl_.reset();
  return ok;
}

Input::Input() = default;

Input::Input(const std::string& name, bool* contents_binary) {
  if (!Open(name, contents_binary)) {
    KALDI_ERR << "Error opening input stream " << PrintableInputName(name);
  }
}

Input::~Input() { Close(); }

bool Input::Open(const std::string& name, bool* contents_binary) {
  // The file is opened in binary mode whatever it holds, since its header can be examined only
  // once it is open.
  return OpenInternal(name, true, contents_binary);
}

bool Input::OpenInternal(const std::string& name, bool file_binary, bool* contents_binary) {
  InputNameKind kind = ClassifyRxfilename(name);
  // Going from "a.ark:10" to "a.ark:500" keeps the existing implementation object and lets it move
  // to the new offset. Any other combination of kinds starts afresh.
  if (impl_ != nullptr && kind == kInputOffsetFile && impl_->GetType() == kInputOffsetFile) {
    if (!impl_->Open(name, file_binary)) {
      impl_.reset();
      return false;
    }
  } else {
    // The previous input is released before the name is acted on, so an unusable name also leaves
    // nothing open.
    Close();
    std::unique_ptr<InputImplBase> impl;
    switch (kind) {
      case kInputFile:
        impl = std::make_unique<FileInputImpl>();
        break;
      case kInputStandard:
        impl = std::make_unique<StandardInputImpl>();
        break;
      case kInputPipe:
        impl = std::make_unique<PipeInputImpl>();
        break;
      case kInputOffsetFile:
        impl = std::make_unique<OffsetFileInputImpl>();
        break;
      case kInputNone:
        KALDI_WARN << "Invalid input filename format " << PrintableInputName(name);
        return false;
    }
    if (!impl->Open(name, file_binary)) return false;
    impl_ = std::move(impl);
  }
  if (contents_binary != nullptr) return ReadBinaryHeader(impl_->Stream(), contents_binary);
  return true;
}

std::istream& Input::Stream() {
  if (impl_ == nullptr) {
    KALDI_ERR << "Input::Stream(), not open.";
    return FailedInputStream();
  }
  return impl_->Stream();
}

// Destroying the implementation is the whole of closing, with no result to check; with nothing
// open it has no effect.
void Input::Close() { impl_.reset(); }

}  // namespace kaldi
