#include "sdk/rux/websocket/ws_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "sdk/rux/websocket/easywsclient.h"

namespace easywsclient {
namespace detail {
namespace {

// A connected pair with a byte waiting at the first end.
class WsSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds_), 0);
    ASSERT_EQ(write(fds_[1], "x", 1), 1);
  }
  void TearDown() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  int fds_[2] = {-1, -1};
};

// A server that sends faster than the client reads never lets a receive
// wait, so the deadline and the abort must count with a byte waiting.
TEST_F(WsSocketTest, ReceiveByteBeforeHonoursThePassedDeadlineAndTheAbortWithAByteWaiting) {
  char byte = 0;
  errno = 0;
  EXPECT_EQ(ReceiveByteBefore(fds_[0], &byte, Deadline(0)), -1);
  EXPECT_EQ(errno, EAGAIN);

  ConnectAbort abort;
  abort.Abort();
  errno = 0;
  EXPECT_EQ(ReceiveByteBefore(fds_[0], &byte, Deadline(10000, abort.fd())), -1);
  EXPECT_EQ(errno, ECANCELED);

  ConnectAbort idle;
  EXPECT_EQ(ReceiveByteBefore(fds_[0], &byte, Deadline(10000, idle.fd())), 1);
  EXPECT_EQ(byte, 'x');
}

}  // namespace
}  // namespace detail
}  // namespace easywsclient
