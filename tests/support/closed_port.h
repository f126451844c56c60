#ifndef TESTS_SUPPORT_CLOSED_PORT_H_
#define TESTS_SUPPORT_CLOSED_PORT_H_

namespace tarvel {
namespace testing {

// A loopback TCP port that was free a moment ago and has no listener, so a
// connect to it is refused.
int ClosedLoopbackPort();

}  // namespace testing
}  // namespace tarvel

#endif  // TESTS_SUPPORT_CLOSED_PORT_H_
