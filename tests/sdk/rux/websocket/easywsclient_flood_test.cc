// Servers that send faster than the client takes, or never read: the
// client's memory must stay bounded and host threads must still get through.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

#include "sdk/rux/websocket/easywsclient.h"
#include "tests/sdk/rux/websocket/ws_test_peers.h"
#include "tests/support/heap_in_use.h"
#include "tests/support/log_capture.h"

namespace tarvel {
namespace testing {
namespace {

using Clock = std::chrono::steady_clock;
using easywsclient::WebSocket;

// Far above what a bounded client holds of these floods' small frames (a
// few hundred KiB at most), far below what an unbounded one piles up from
// the peer's 64 MiB.
constexpr int64_t kHeapGrowthLimit = 8 << 20;
constexpr char kUnexpected[] = "Got unexpected WebSocket message.";

// Follows the heap while a flood runs, with `step` between samples, until the
// peer reports the flood sent. Gives up early once the heap has grown past
// the limit, so that an unbounded client fails fast instead of filling
// memory, and once the connection has ended.
struct FloodWatch {
  int64_t start = HeapInUseBytes();
  int64_t peak = start;

  template <typename Step>
  bool Run(PythonPeer* peer, DispatchThread* driver, Step step) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitDeadlineMs);
    std::string line;
    while (Clock::now() < deadline && !driver->WaitForEnd(0)) {
      step();
      peak = std::max(peak, HeapInUseBytes());
      if (Growth() > kHeapGrowthLimit) return false;
      if (peer->WaitForLine("FLOODED", &line, 5)) return true;
    }
    return false;
  }
  int64_t Growth() const { return peak - start; }
};

TEST(RawPeerFloodTest, APingFloodQueuesOnePongAndKeepsTheLink) {
  auto peer = StartRawPeer("ping_flood");
  ASSERT_TRUE(peer->ok()) << peer->error();
  auto socket = WebSocket::from_url(PeerOptions(*peer));
  ASSERT_NE(socket, nullptr);
  StderrCapture capture;
  FloodWatch watch;
  {
    DispatchThread driver(socket.get(), false);
    EXPECT_TRUE(watch.Run(peer.get(), &driver, [] {})) << "heap grew by " << watch.Growth();
    EXPECT_LT(watch.Growth(), kHeapGrowthLimit);
    // The server keeps the link alive and reads nothing: no reason to close.
    EXPECT_EQ(socket->getReadyState(), easywsclient::kOpen);
  }
  EXPECT_EQ(capture.Stop().find(kUnexpected), std::string::npos);
}

// A message queued ahead fills the socket's buffers, so that every pong the
// flood asks for waits in the queue: only the latest ping may get one, the
// others' pongs are replaced. A pong for each would come to thousands (one
// a read pass of at most 64 KiB) and, flood long enough, fill the queue.
TEST(RawPeerFloodTest, PingsWhileTheLinkIsFullGetOnePong) {
  auto peer = StartRawPeer("ping_count:128");
  ASSERT_TRUE(peer->ok()) << peer->error();
  auto socket = WebSocket::from_url(PeerOptions(*peer));
  ASSERT_NE(socket, nullptr);
  socket->sendBinary(std::string(8 << 20, 'b'));  // before the loop: nothing leaves yet
  DispatchThread driver(socket.get(), false);
  std::string line;
  ASSERT_TRUE(peer->WaitForLine("FLOODED", &line, kWaitDeadlineMs));
  socket->send("end");  // the peer counts the pongs ahead of it
  ASSERT_TRUE(peer->WaitForLine("PONGS ", &line, kWaitDeadlineMs));
  EXPECT_LT(std::stoi(line.substr(6)), 256) << line;
  EXPECT_EQ(socket->getReadyState(), easywsclient::kOpen);
}

TEST(RawPeerFloodTest, AReceiveFloodLeavesSendsPromptAndTheBufferBounded) {
  auto peer = StartRawPeer("flood");
  ASSERT_TRUE(peer->ok()) << peer->error();
  auto socket = WebSocket::from_url(PeerOptions(*peer));
  ASSERT_NE(socket, nullptr);
  DispatchThread driver(socket.get(), false);
  const std::string frame(70, 'f');
  int sent = 0;
  Clock::duration worst{};
  FloodWatch watch;
  const bool flooded = watch.Run(peer.get(), &driver, [&] {
    const auto start = Clock::now();
    socket->sendBinary(frame);
    worst = std::max(worst, Clock::now() - start);
    ++sent;
  });
  EXPECT_TRUE(flooded) << "heap grew by " << watch.Growth();
  EXPECT_LT(watch.Growth(), kHeapGrowthLimit);
  // A send waits for a read pass at most; its speed is the benchmark's.
  EXPECT_LT(worst, std::chrono::seconds(1));
  // Nothing was lost either way: 1024 frames of 64 KiB came in, and every
  // frame sent reached the server.
  EXPECT_TRUE(driver.WaitForMessages(1024));
  std::string line;
  for (int i = 0; i < sent; ++i) {
    ASSERT_TRUE(peer->WaitForLine("FRAME opcode=2 fin=1 masked=1 header=6 length=70 ", &line,
                                  kWaitDeadlineMs))
        << i << " of " << sent;
  }
}

TEST(RawPeerFloodTest, ABacklogPastSixteenMebibytesCloses) {
  auto peer = StartRawPeer("deaf");
  ASSERT_TRUE(peer->ok()) << peer->error();
  auto socket = WebSocket::from_url(PeerOptions(*peer));
  ASSERT_NE(socket, nullptr);
  StderrCapture capture;
  DispatchThread driver(socket.get(), false);
  const std::string mebibyte(1 << 20, 'm');
  int sent_mib = 0;
  // The socket buffers of both ends take a few MiB before the backlog grows.
  while (socket->getReadyState() == easywsclient::kOpen && sent_mib < 64) {
    socket->sendBinary(mebibyte);
    ++sent_mib;
  }
  ASSERT_LT(sent_mib, 64) << "the backlog grew past 48 MiB without a close";
  EXPECT_GE(sent_mib, 16) << "closed below 16 MiB";
  ASSERT_TRUE(driver.WaitForEnd());
  EXPECT_NE(capture.Stop().find(kUnexpected), std::string::npos);
}

}  // namespace
}  // namespace testing
}  // namespace tarvel
