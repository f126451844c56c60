/*
 * Moves bytes between one 65536-byte buffer and a pipe descriptor: a reader that runs dry refills
 * it, and a writer empties it when it is full, synced or destroyed. The direction given at
 * construction decides which set of streambuf pointers is prepared; on the other side, underflow
 * and overflow return end of file and sync does nothing. Writing goes through Flush, which holds
 * SIGPIPE back while it writes, so a vanished reader becomes a false result that overflow and sync
 * pass on to the stream.
 */
#include "common/tarvel/util/pipe_stream_buf.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

namespace kaldi {
namespace {

constexpr size_t kBufferSize = 65536;

// Blocks SIGPIPE in this thread for its lifetime and discards one that the
// guarded write raised, so a closed reader shows as EPIPE.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&sigpipe_);
    sigaddset(&sigpipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &sigpipe_, &saved_);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE that was pending before the guarded write is not ours to discard, so the
    // destructor has to know about it.
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
  }

  ~SigpipeBlock() {
    if (!was_pending_) {
      sigset_t pending;
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
        timespec no_wait = {0, 0};
        while (sigtimedwait(&sigpipe_, nullptr, &no_wait) < 0 && errno == EINTR) {
        }
      }
    }
    // Restoring the mask comes last: a SIGPIPE still pending at this point would be delivered at
    // once.
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }

  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t sigpipe_;
  sigset_t saved_;
  bool was_pending_;
};

}  // namespace

PipeStreamBuf::PipeStreamBuf(int fd, Direction direction)
    : fd_(fd), direction_(direction), buffer_(kBufferSize) {
  if (direction_ == kWrite) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
  } else {
    // Three equal pointers make an empty get area, so the first read goes to underflow.
    setg(buffer_.data(), buffer_.data(), buffer_.data());
  }
}

PipeStreamBuf::~PipeStreamBuf() {
  if (direction_ == kWrite) Flush();
}

PipeStreamBuf::int_type PipeStreamBuf::underflow() {
  if (direction_ != kRead) return traits_type::eof();
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  ssize_t count;
  do {
    count = ::read(fd_, buffer_.data(), buffer_.size());
  } while (count < 0 && errno == EINTR);
  if (count <= 0) return traits_type::eof();
  setg(buffer_.data(), buffer_.data(), buffer_.data() + count);
  return traits_type::to_int_type(*gptr());
}

PipeStreamBuf::int_type PipeStreamBuf::overflow(int_type c) {
  if (direction_ != kWrite || !Flush()) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  // Flush has just reset the put area, so there is room for c.
  pbump(1);
  return c;
}

int PipeStreamBuf::sync() {
  if (direction_ != kWrite) return 0;
  return Flush() ? 0 : -1;
}

bool PipeStreamBuf::Flush() {
  const char* data = pbase();
  size_t left = static_cast<size_t>(pptr() - pbase());
  bool ok = true;
  if (left > 0) {
    SigpipeBlock block;
    while (left > 0) {
      ssize_t written = ::write(fd_, data, left);
      // A pipe may take only part of the data, so the loop goes on from where the last write
      // stopped.
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        ok = false;
        break;
      }
      data += written;
      left -= static_cast<size_t>(written);
    }
  }
  // What could not be written is dropped; the stream reports the failure.
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return ok;
}

}  // namespace kaldi
