#ifndef HOST_CAPTURE_SOURCE_H_
#define HOST_CAPTURE_SOURCE_H_

#include <string>

#include "host/pcm_device.h"

namespace tarvel {
namespace rux {

// What the microphone recorder captures: 16 kHz mono 16-bit PCM.
constexpr PcmFormat kCaptureFormat{1, 16000, 16};

// An audio input, used by one thread from Open to Close.
class CaptureSource {
 public:
  enum class ReadResult {
    kPacket,    // `packet` holds the next captured bytes (it may be empty)
    kTimedOut,  // nothing came within the time given
    kFailed,    // the input is broken; nothing more will come
  };

  virtual ~CaptureSource() = default;

  // Opens the input with `format` and starts capturing.
  virtual bool Open(const PcmFormat& format) = 0;
  // Waits at most `timeout_ms` for the next packet of whole frames and
  // replaces `packet` with it.
  virtual ReadResult Read(int timeout_ms, std::string* packet) = 0;
  // Stops capturing; false when the input reports a failure. Also done,
  // silently, by the destructor when still open.
  virtual bool Close() = 0;
};

}  // namespace rux
}  // namespace tarvel

#endif  // HOST_CAPTURE_SOURCE_H_
