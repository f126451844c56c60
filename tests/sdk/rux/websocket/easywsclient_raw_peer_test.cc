#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sdk/rux/websocket/easywsclient.h"
#include "tests/sdk/rux/websocket/ws_test_peers.h"
#include "tests/support/hang_watchdog.h"
#include "tests/support/log_capture.h"
#include "tests/support/returns_within.h"
#include "tests/support/sleep_watch.h"

// What the client does with bytes no server library would send.
namespace tarvel {
namespace testing {
namespace {

using easywsclient::WebSocket;

// The mode selects the peer's behaviour; the messages are the exact sequence the client must
// deliver, in this order.
struct DeliveryCase {
  const char* mode;
  std::vector<std::string> messages;
};
// GoogleTest finds this overload by argument-dependent lookup and names the case by its mode,
// where it would otherwise print the struct's raw bytes.
void PrintTo(const DeliveryCase& c, std::ostream* out) { *out << c.mode; }

class RawPeerDeliveryTest : public ::testing::TestWithParam<DeliveryCase> {};

TEST_P(RawPeerDeliveryTest, DeliversWhatTheServerMeant) {
  auto peer = StartRawPeer(GetParam().mode);
  ASSERT_TRUE(peer->ok()) << peer->error();
  auto socket = WebSocket::from_url(PeerOptions(*peer));
  ASSERT_NE(socket, nullptr);
  DispatchThread driver(socket.get());
  // The wait is given only the expected count; the comparison after it checks content and order.
  ASSERT_TRUE(driver.WaitForMessages(static_cast<int>(GetParam().messages.size())));
  EXPECT_EQ(driver.Messages(), GetParam().messages);
}

// Repeats a to z, so a lost or misplaced piece shows unless its shift is a multiple of 26.
// Letters(300) is eleven alphabets and 14 letters more, ending in n, and must equal what the peer
// sends in its split mode.
std::string Letters(size_t size) {
  std::string text;
  for (size_t i = 0; i < size; ++i) text += static_cast<char>('a' + i % 26);
  return text;
}

INSTANTIATE_TEST_SUITE_P(Frames, RawPeerDeliveryTest,
                         ::testing::Values(DeliveryCase{"masked", {"masked hello"}},
                                           DeliveryCase{"split", {Letters(300)}},
                                           DeliveryCase{"same_segment", {"early"}}),
                         [](const ::testing::TestParamInfo<DeliveryCase>& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names; the modes here already comply.
                           return std::string(info.param.mode);
                         });

class RawPeerRefusalTest : public ::testing::TestWithParam<const char*> {};

TEST_P(RawPeerRefusalTest, ClosesOnAFrameItCannotTake) {
  auto peer = StartRawPeer(GetParam());
  ASSERT_TRUE(peer->ok()) << peer->error();
  auto socket = WebSocket::from_url(PeerOptions(*peer));
  ASSERT_NE(socket, nullptr);
  // Started after the connect and before the driver, so the text searched below comes from the
  // loop and not from the handshake.
  StderrCapture capture;
  {
    // The inner scope destroys the driver before the captured text is read.
    DispatchThread driver(socket.get());
    ASSERT_TRUE(driver.WaitForEnd());
  }
  EXPECT_NE(capture.Stop().find("Got unexpected WebSocket message."), std::string::npos);
  std::string line;
  // Checks the close from the server's side as well: the end of the loop alone would not show that
  // the connection is gone.
  EXPECT_TRUE(peer->WaitForLine("CLOSED", &line, kWaitDeadlineMs));
}

INSTANTIATE_TEST_SUITE_P(Frames, RawPeerRefusalTest,
                         ::testing::Values("unknown_opcode", "oversize", "huge_length",
                                           "oversize_message"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

// A ping a second, and the close after more than two seconds without a
// pong: the close comes between 2 and 3 s after the connect, so a later one
// (a longer time-out) fails at the deadline here, long before it would come.
TEST(RawPeerKeepAliveTest, NoPongForMoreThanTwoSecondsCloses) {
  auto peer = StartRawPeer("silent");
  ASSERT_TRUE(peer->ok()) << peer->error();
  auto socket = WebSocket::from_url(PeerOptions(*peer));
  ASSERT_NE(socket, nullptr);
  StderrCapture capture;
  auto start = std::chrono::steady_clock::now();
  {
    DispatchThread driver(socket.get());
    ASSERT_TRUE(driver.WaitForEnd(6000)) << "no close for lack of pongs";
  }
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::seconds(2));
  EXPECT_NE(capture.Stop().find("Receive pong timeout!"), std::string::npos);
  std::string line;
  ASSERT_TRUE(peer->WaitForLine("CLOSED", &line, kWaitDeadlineMs));
  int pings = 0;
  for (const std::string& seen : peer->Lines()) {
    // rfind with position 0 can match only at the start, which makes it a prefix test. Opcode 9 is
    // a ping; with no payload its frame is two header bytes and the four-byte mask, hence
    // header=6.
    if (seen.rfind("FRAME opcode=9 fin=1 masked=1 header=6 length=0", 0) == 0) ++pings;
  }
  EXPECT_GE(pings, 1) << "the client pings each second, so before the close";
}

TEST(RawPeerKeepAliveTest, AnswersAPingWithItsPayload) {
  auto peer = StartRawPeer("ping");
  ASSERT_TRUE(peer->ok()) << peer->error();
  auto socket = WebSocket::from_url(PeerOptions(*peer));
  ASSERT_NE(socket, nullptr);
  DispatchThread driver(socket.get());
  std::string line;
  // Opcode 10 is a pong. The wait matches only this prefix, and the full line is compared below,
  // so a pong with another payload fails on its length or digest.
  ASSERT_TRUE(peer->WaitForLine("FRAME opcode=10 ", &line, kWaitDeadlineMs));
  // The md5 of "keep me".
  EXPECT_EQ(line,
            "FRAME opcode=10 fin=1 masked=1 header=6 length=7 "
            "md5=3d78bd70997b3cfd7494a1c3ce5e6463");
}

// The text is a part of what the client must log when it gives up in this mode.
struct UpgradeRefusal {
  const char* mode;
  const char* text;
};
void PrintTo(const UpgradeRefusal& c, std::ostream* out) { *out << c.mode; }

class RawPeerUpgradeTest : public ::testing::TestWithParam<UpgradeRefusal> {};

TEST_P(RawPeerUpgradeTest, RefusesTheUpgrade) {
  HangWatchdog watchdog;  // a reply read without end would hold the connect
  auto peer = StartRawPeer(GetParam().mode);
  ASSERT_TRUE(peer->ok()) << peer->error();
  easywsclient::WsConnectOptions options = PeerOptions(*peer);
  options.timeout_seconds = 1;
  StderrCapture capture;
  EXPECT_EQ(WebSocket::from_url(options), nullptr);
  EXPECT_NE(capture.Stop().find(GetParam().text), std::string::npos);
  std::string line;
  EXPECT_TRUE(peer->WaitForLine("CLOSED", &line, kWaitDeadlineMs)) << "the socket is closed";
}

INSTANTIATE_TEST_SUITE_P(
    Replies, RawPeerUpgradeTest,
    ::testing::Values(UpgradeRefusal{"bad_accept", "Got bad status connecting: "},
                      UpgradeRefusal{"no_accept", "Got bad status connecting: "},
                      UpgradeRefusal{"long_status", "Got invalid status line: "},
                      UpgradeRefusal{"no_reply", "Receive message error1(11):  timeout"},
                      // An int would wrap these to 101.
                      UpgradeRefusal{"status:4294967397", "Got bad status connecting: "},
                      UpgradeRefusal{"status:-4294967195", "Got bad status connecting: "},
                      UpgradeRefusal{"status:1010", "Got bad status connecting: "},
                      // Past 16 KiB or 100 header lines the reply is not read on.
                      UpgradeRefusal{"endless_header", "Upgrade reply too long: "},
                      UpgradeRefusal{"long_header:16254:first", "Upgrade reply too long: "},
                      UpgradeRefusal{"header_lines:101", "Upgrade reply too long: "}),
    [](const ::testing::TestParamInfo<UpgradeRefusal>& info) {
      std::string name = info.param.mode;
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

// Header lines longer than one piece of the reader, around the lengths where
// a piece ends with the line's CR or right before it.
class RawPeerLongHeaderTest : public ::testing::TestWithParam<const char*> {};

TEST_P(RawPeerLongHeaderTest, UpgradesPastALongHeaderLine) {
  auto peer = StartRawPeer(GetParam());
  ASSERT_TRUE(peer->ok()) << peer->error();
  easywsclient::WsConnectOptions options = PeerOptions(*peer);
  options.timeout_seconds = 2;  // a reader that misses the end waits this long
  StderrCapture capture;
  auto socket = WebSocket::from_url(options);
  // The streamed part is evaluated only on failure, so the log is fetched just when it is needed
  // to explain a null socket.
  EXPECT_NE(socket, nullptr) << capture.Stop();
}

INSTANTIATE_TEST_SUITE_P(Lines, RawPeerLongHeaderTest,
                         ::testing::Values("long_header:253:first", "long_header:254:first",
                                           "long_header:255:first", "long_header:256:first",
                                           "long_header:509:first", "long_header:510:first",
                                           "long_header:254:last", "long_header:255:last",
                                           "long_header:509:last", "long_header:4000:last",
                                           // 16 KiB and 100 header lines exactly
                                           "long_header:16253:first", "header_lines:100"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             if (c == ':') c = '_';
                           }
                           return name;
                         });

TEST(RawPeerUpgradeTest, ConnectToAServerThatNeverAcceptsEndsAtTheTimeOut) {
  auto peer = StartRawPeer("backlog_full");
  ASSERT_TRUE(peer->ok()) << peer->error();
  easywsclient::WsConnectOptions options = PeerOptions(*peer);
  options.timeout_seconds = 1;
  StderrCapture capture;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WebSocket::from_url(options), nullptr);
  // The lower bound shows that the connect really waited and was not refused at once; it leaves
  // 100 ms of slack below the one-second time-out.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  EXPECT_NE(capture.Stop().find("Unable to connect to 127.0.0.1:" + std::to_string(peer->port())),
            std::string::npos);
}

// A server that streams header lines without end, faster than the client
// reads them, so that no receive of the upgrade ever has to wait: neither
// the time-out nor an abort may be left to a wait that never comes.
TEST(RawPeerEndlessReplyTest, TheTimeOutEndsTheConnectAtTheLatest) {
  auto peer = StartRawPeer("endless_header");
  ASSERT_TRUE(peer->ok()) << peer->error();
  easywsclient::WsConnectOptions options = PeerOptions(*peer);
  options.timeout_seconds = 3;
  auto connected = std::make_shared<std::atomic<bool>>(true);
  DetachedRun connect(
      [options, connected] { *connected = WebSocket::from_url(options) != nullptr; });
  ASSERT_TRUE(connect.Finished(4000)) << "the connect went on past its time-out";
  EXPECT_FALSE(*connected);
}

TEST(RawPeerEndlessReplyTest, AnAbortEndsTheConnectAtTheLatest) {
  auto peer = StartRawPeer("endless_header");
  ASSERT_TRUE(peer->ok()) << peer->error();
  easywsclient::WsConnectOptions options = PeerOptions(*peer);
  options.timeout_seconds = 20;
  auto abort = std::make_shared<easywsclient::ConnectAbort>();
  options.abort = abort.get();
  auto connected = std::make_shared<std::atomic<bool>>(true);
  DetachedRun connect(
      [options, abort, connected] { *connected = WebSocket::from_url(options) != nullptr; });
  std::string line;
  ASSERT_TRUE(peer->WaitForLine("STREAMING", &line, kWaitDeadlineMs));
  abort->Abort();
  ASSERT_TRUE(connect.Finished(1000)) << "the connect went on after the abort";
  EXPECT_FALSE(*connected);
}

// Another thread abandons a connect that hangs in the TCP connect (a server
// that never accepts) or in the upgrade (a reply trickling in).
struct AbortCase {
  // Names the peer's mode and how to tell that the connect has got as far as the wait to be
  // aborted.
  const char* mode;
  const char* started_line;  // what the peer prints once the upgrade began, or null
};
void PrintTo(const AbortCase& c, std::ostream* out) { *out << c.mode; }

class RawPeerConnectAbortTest : public ::testing::TestWithParam<AbortCase> {};

TEST_P(RawPeerConnectAbortTest, AnAbortEndsTheConnectAtOnce) {
  auto peer = StartRawPeer(GetParam().mode);
  ASSERT_TRUE(peer->ok()) << peer->error();
  easywsclient::WsConnectOptions options = PeerOptions(*peer);
  options.timeout_seconds = 5;  // left to run, the connect takes longer than that
  easywsclient::ConnectAbort abort;
  options.abort = &abort;
  StderrCapture capture;
  // Atomic because the test thread polls it while the connecting thread runs; 0 means that the
  // thread has not started yet.
  std::atomic<int> connect_thread_id{0};
  Gate returned;
  // These two are plain variables: the connecting thread writes them, and the test thread reads
  // them only after join, which orders the accesses.
  bool connected = false;
  std::chrono::steady_clock::time_point returned_at;
  std::thread connecter([&] {
    connect_thread_id = KernelThreadId();
    connected = WebSocket::from_url(options) != nullptr;
    returned_at = std::chrono::steady_clock::now();
    returned.Open();
  });
  std::string line;
  // With a null line there is nothing the peer could announce, and the sleep check below is the
  // only sign that the connect is waiting.
  if (GetParam().started_line != nullptr) {
    EXPECT_TRUE(peer->WaitForLine(GetParam().started_line, &line, kWaitDeadlineMs));
  }
  ASSERT_TRUE(Eventually([&] { return connect_thread_id.load() != 0; }));
  // The abort has to hit a connect that is already blocked. Without this check it could come
  // before the wait began, and the test would pass without showing that a sleeping connect is
  // woken.
  SleepWatch watch(connecter.native_handle(), connect_thread_id.load());
  EXPECT_TRUE(Eventually([&] { return watch.Asleep(); })) << "the connect never waited";
  const auto aborted_at = std::chrono::steady_clock::now();
  abort.Abort();
  // The 3000 ms are shorter than the five-second time-out, so a connect that ignores the abort is
  // still running when this wait gives up. The join then lasts until that connect ends by itself.
  const bool prompt = returned.Wait(3000);
  connecter.join();
  EXPECT_TRUE(prompt) << "the connect went on after the abort";
  EXPECT_FALSE(connected);
  EXPECT_LT(returned_at - aborted_at, std::chrono::milliseconds(1000));
}

INSTANTIATE_TEST_SUITE_P(Waits, RawPeerConnectAbortTest,
                         ::testing::Values(AbortCase{"backlog_full", nullptr},
                                           AbortCase{"trickle_101", "TRICKLING"}),
                         [](const ::testing::TestParamInfo<AbortCase>& info) {
                           return std::string(info.param.mode);
                         });

// The client's frames as the server parses them.
TEST(RawPeerFramingTest, HeaderFormsFollowThePayloadLength) {
  auto peer = StartRawPeer("silent");
  ASSERT_TRUE(peer->ok()) << peer->error();
  auto socket = WebSocket::from_url(PeerOptions(*peer));
  ASSERT_NE(socket, nullptr);
  // A masked header is two bytes, an extended length of 0, 2 or 8 bytes, and a four-byte mask. So
  // 125 gives 2 + 0 + 4 = 6, 126 and 65535 give 2 + 2 + 4 = 8, and 65536 gives 2 + 8 + 4 = 14. The
  // sizes sit on both sides of each switch.
  const struct {
    size_t size;
    int header;
  } cases[] = {{0, 6}, {125, 6}, {126, 8}, {65535, 8}, {65536, 14}, {200000, 14}};
  DispatchThread driver(socket.get());
  for (const auto& c : cases) socket->sendBinary(std::string(c.size, 'b'));
  socket->send("text");
  std::string line;
  // Frames leave in the order they were queued, so walking the cases again pairs each line with
  // its case.
  for (const auto& c : cases) {
    ASSERT_TRUE(peer->WaitForLine("FRAME opcode=2", &line, kWaitDeadlineMs));
    // The space after the length ends the number; without it, length=125 would also match
    // length=1250.
    EXPECT_NE(line.find("fin=1 masked=1 header=" + std::to_string(c.header) +
                        " length=" + std::to_string(c.size) + " "),
              std::string::npos)
        << line;
  }
  ASSERT_TRUE(peer->WaitForLine("FRAME opcode=1", &line, kWaitDeadlineMs));
  EXPECT_NE(line.find("header=6 length=4"), std::string::npos) << line;
}

// A message queued while the driving thread waits goes out when the socket
// can take it, not when the wait ends: the thread is woken for what the
// socket did not take. The wait here (a minute) is far longer than the
// test's patience, and the server sends nothing that could end it.
TEST(RawPeerFramingTest, AMessageQueuedDuringALongWaitLeavesAtOnce) {
  auto peer = StartRawPeer("silent");
  ASSERT_TRUE(peer->ok()) << peer->error();
  auto socket = WebSocket::from_url(PeerOptions(*peer));
  ASSERT_NE(socket, nullptr);
  std::atomic<int> poll_thread_id{0};
  std::thread poller([&] {
    poll_thread_id = KernelThreadId();
    while (socket->getReadyState() != easywsclient::kClosed) socket->poll(60000);
  });
  ASSERT_TRUE(Eventually([&] { return poll_thread_id.load() != 0; }));
  SleepWatch watch(poller.native_handle(), poll_thread_id.load());
  EXPECT_TRUE(Eventually([&] { return watch.Asleep(); })) << "the poll never waited";
  socket->sendBinary(std::string(8 << 20, 'w'));
  std::string line;
  EXPECT_TRUE(
      peer->WaitForLine("FRAME opcode=2 fin=1 masked=1 header=14 length=8388608 ", &line, 15000))
      << "the message waited for the end of the wait";
  socket->close();  // wakes the wait
  poller.join();
}

TEST(RawPeerFramingTest, UnmaskedWhenTheOptionsSaySo) {
  auto peer = StartRawPeer("silent");
  ASSERT_TRUE(peer->ok()) << peer->error();
  easywsclient::WsConnectOptions options = PeerOptions(*peer);
  options.use_mask = false;
  auto socket = WebSocket::from_url(options);
  ASSERT_NE(socket, nullptr);
  DispatchThread driver(socket.get());
  socket->send("plain");
  std::string line;
  ASSERT_TRUE(peer->WaitForLine("FRAME opcode=1", &line, kWaitDeadlineMs));
  // Without a mask the header loses its four bytes: 6 becomes 2 for a short payload.
  EXPECT_NE(line.find("masked=0 header=2 length=5"), std::string::npos) << line;
}

}  // namespace
}  // namespace testing
}  // namespace tarvel
