/*
 * Fills a buffer through getrandom, looping because a call may deliver fewer bytes than asked for
 * or be interrupted by a signal.
 */
#include "common/tarvel/base/random_bytes.h"

#include <sys/random.h>

#include <cerrno>

namespace tarvel {

bool FillRandomBytes(void* buffer, size_t length) {
  unsigned char* bytes = static_cast<unsigned char*>(buffer);
  while (length > 0) {
    ssize_t got = ::getrandom(bytes, length, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += got;
    length -= static_cast<size_t>(got);
  }
  return true;
}

}  // namespace tarvel
