#ifndef COMMON_TARVEL_UTIL_KALDI_IO_IMPL_H_
#define COMMON_TARVEL_UTIL_KALDI_IO_IMPL_H_

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <istream>
#include <memory>
#include <ostream>
#include <string>

#include "common/tarvel/util/kaldi_io.h"
#include "common/tarvel/util/pipe_stream_buf.h"

namespace kaldi {

// One kind of input endpoint: opened once, used through Stream, closed once.
class InputImplBase {
 public:
  virtual bool Open(const std::string& name, bool binary) = 0;
  virtual std::istream& Stream() = 0;
  virtual void Close() = 0;
  virtual InputNameKind GetType() = 0;
  virtual ~InputImplBase() = default;
};

class FileInputImpl : public InputImplBase {
 public:
  bool Open(const std::string& name, bool binary) override;
  std::istream& Stream() override;
  void Close() override;
  InputNameKind GetType() override { return kInputFile; }

 private:
  std::ifstream is_;
};

class StandardInputImpl : public InputImplBase {
 public:
  bool Open(const std::string& name, bool binary) override;
  std::istream& Stream() override;
  void Close() override;
  InputNameKind GetType() override { return kInputStandard; }

 private:
  bool is_open_ = false;
};

// "file:offset". May be opened again while open: the same file only seeks.
class OffsetFileInputImpl : public InputImplBase {
 public:
  bool Open(const std::string& name, bool binary) override;
  std::istream& Stream() override;
  void Close() override;
  InputNameKind GetType() override { return kInputOffsetFile; }

  // False, after the ERROR report, when the offset is not a number.
  static bool SplitFilename(const std::string& name, std::string* filename, uint64_t* offset);

 private:
  // Reads forward for short distances ahead, seeks otherwise.
  bool Seek(uint64_t offset);

  std::string filename_;
  bool binary_ = false;
  std::ifstream is_;
};

// "command |": the command's standard output.
class PipeInputImpl : public InputImplBase {
 public:
  ~PipeInputImpl() override;
  bool Open(const std::string& name, bool binary) override;
  std::istream& Stream() override;
  void Close() override;
  InputNameKind GetType() override { return kInputPipe; }

 private:
  std::string name_;
  FILE* pipe_ = nullptr;
  std::unique_ptr<PipeStreamBuf> buffer_;
  std::unique_ptr<std::istream> is_;
};

// One kind of output endpoint; Close reports whether everything was written.
class OutputImplBase {
 public:
  virtual bool Open(const std::string& name, bool binary) = 0;
  virtual std::ostream& Stream() = 0;
  virtual bool Close() = 0;
  virtual ~OutputImplBase() = default;
};

class FileOutputImpl : public OutputImplBase {
 public:
  ~FileOutputImpl() override;
  bool Open(const std::string& name, bool binary) override;
  std::ostream& Stream() override;
  bool Close() override;

 private:
  std::string filename_;
  std::ofstream os_;
};

class StandardOutputImpl : public OutputImplBase {
 public:
  ~StandardOutputImpl() override;
  bool Open(const std::string& name, bool binary) override;
  std::ostream& Stream() override;
  bool Close() override;

 private:
  bool is_open_ = false;
};

// "| command": the command's standard input.
class PipeOutputImpl : public OutputImplBase {
 public:
  ~PipeOutputImpl() override;
  bool Open(const std::string& name, bool binary) override;
  std::ostream& Stream() override;
  bool Close() override;

 private:
  std::string name_;
  FILE* pipe_ = nullptr;
  std::unique_ptr<PipeStreamBuf> buffer_;
  std::unique_ptr<std::ostream> os_;
};

}  // namespace kaldi

#endif  // COMMON_TARVEL_UTIL_KALDI_IO_IMPL_H_
