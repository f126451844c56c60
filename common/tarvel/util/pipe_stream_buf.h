#ifndef COMMON_TARVEL_UTIL_PIPE_STREAM_BUF_H_
#define COMMON_TARVEL_UTIL_PIPE_STREAM_BUF_H_

#include <streambuf>
#include <vector>

namespace kaldi {

// A buffered stream over one end of a process pipe, read or written with the
// descriptor's own calls. A write to a pipe whose reader has gone fails the
// stream instead of raising SIGPIPE. Does not close the descriptor.
class PipeStreamBuf : public std::streambuf {
 public:
  enum Direction { kRead, kWrite };

  PipeStreamBuf(int fd, Direction direction);
  ~PipeStreamBuf() override;
  PipeStreamBuf(const PipeStreamBuf&) = delete;
  PipeStreamBuf& operator=(const PipeStreamBuf&) = delete;

 protected:
  int_type underflow() override;
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  // Writes out what is buffered; false on a write error.
  bool Flush();

  int fd_;
  Direction direction_;
  std::vector<char> buffer_;
};

}  // namespace kaldi

#endif  // COMMON_TARVEL_UTIL_PIPE_STREAM_BUF_H_
