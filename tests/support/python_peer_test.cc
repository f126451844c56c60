/*
 * Starts real peer scripts and checks the three ways a start can end: a port announced, a missing
 * module named, or an exit before any port.
 */
#include "tests/support/python_peer.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvel {
namespace testing {
namespace {

TEST(PythonPeerTest, AnnouncesItsPortAndHandsOutEachLineOnce) {
  PythonPeer peer(PeerScript("line_echo_peer.py"), {});
  ASSERT_TRUE(peer.ok()) << peer.error();
  EXPECT_GT(peer.port(), 0);
  ASSERT_TRUE(peer.WriteLine("one"));
  ASSERT_TRUE(peer.WriteLine("one"));
  std::string line;
  ASSERT_TRUE(peer.WaitForLine("GOT", &line));
  EXPECT_EQ(line, "GOT one");
  ASSERT_TRUE(peer.WaitForLine("GOT", &line));
  EXPECT_EQ(line, "GOT one");
  // Both GOT lines are already handed out, so this wait runs its full 200 ms and fails; Lines()
  // still holds 2, since handing a line out does not remove it.
  EXPECT_FALSE(peer.WaitForLine("GOT", &line, 200));
  EXPECT_EQ(peer.Lines().size(), 2u);
}

TEST(PythonPeerTest, NamesAMissingModule) {
  PythonPeer peer(PeerScript("line_echo_peer.py"), {"missing"});
  EXPECT_FALSE(peer.ok());
  EXPECT_NE(peer.error().find("no_such_module"), std::string::npos) << peer.error();
}

TEST(PythonPeerTest, ReportsAScriptThatEndsWithoutAPort) {
  PythonPeer peer(PeerScript("no_such_script.py"), {});
  EXPECT_FALSE(peer.ok());
  EXPECT_NE(peer.error().find("exited before announcing"), std::string::npos) << peer.error();
}

}  // namespace
}  // namespace testing
}  // namespace tarvel
