// libcurl is told to leave signals alone: the process's signal handling
// belongs to the host, and it must not change while a fetch runs on one of
// the SDK's threads.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "sdk/rux/services/online_tts/http_chunk_client.h"
#include "sdk/rux/utils/http_client.h"
#include "tests/support/chunked_http_peer.h"

namespace tarvel {
namespace rux {
namespace {

using testing::ChunkedHttpPeer;
using testing::TextReply;

using Handler = void (*)(int);

void HostsSigpipeHandler(int) {}

Handler CurrentSigpipeHandler() {
  struct sigaction now {};
  sigaction(SIGPIPE, nullptr, &now);
  return now.sa_handler;
}

// The host's own SIGPIPE handler while the object lives.
class HostSigpipeHandler {
 public:
  HostSigpipeHandler() {
    struct sigaction mine {};
    mine.sa_handler = &HostsSigpipeHandler;
    sigemptyset(&mine.sa_mask);
    sigaction(SIGPIPE, &mine, &before_);
  }
  ~HostSigpipeHandler() { sigaction(SIGPIPE, &before_, nullptr); }

 private:
  struct sigaction before_ {};
};

size_t RecordHandler(char*, size_t size, size_t count, void* seen) {
  *static_cast<Handler*>(seen) = CurrentSigpipeHandler();
  return size * count;
}

TEST(HttpNoSignalTest, AFetchLeavesTheHostsSigpipeHandlerInPlace) {
  Json::Value replies(Json::arrayValue);
  replies.append(TextReply(200, "body"));
  ChunkedHttpPeer peer(replies);
  ASSERT_TRUE(peer.ok()) << peer.error();
  HostSigpipeHandler host;

  Handler seen_by_chunked = nullptr;
  HttpChunkClient chunked;
  chunked.SetWriteCallback(&seen_by_chunked, &RecordHandler);
  ASSERT_TRUE(chunked.Fetch(peer.Url("/chunked")));
  EXPECT_EQ(seen_by_chunked, &HostsSigpipeHandler) << "during the chunked client's fetch";

  Handler seen_by_general = nullptr;
  HttpClient general;
  ASSERT_TRUE(general.FetchUrl(peer.Url("/general"), [&](const char*, size_t) {
    seen_by_general = CurrentSigpipeHandler();
  }));
  EXPECT_EQ(seen_by_general, &HostsSigpipeHandler) << "during the general client's fetch";
  EXPECT_EQ(CurrentSigpipeHandler(), &HostsSigpipeHandler);
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
