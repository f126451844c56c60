/*
 * Feeds chunks of bytes to ReceiveFrames and checks the text it prints, then goes the other way
 * and checks the bytes that console commands put into a pipe. Frame and Bytes build the input of
 * the receiving cases as well as the expected output of the sending cases, so both directions rest
 * on one layout. The code under test keeps its switches in globals, which is why the fixture
 * resets them around each case. The last test drives the whole console loop from an in-memory file
 * and checks both the printed text and the frames.
 */
#include "host/serial_frames.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/serial_console_demo.h"
#include "tests/support/log_capture.h"

namespace tarvel {
namespace rux {
namespace {

using tarvel::testing::StdoutCapture;

// Lays out an 8-byte header and then the payload: four marker bytes, the code, a zero byte, and
// the payload size in two bytes, low byte first. Frame(3, Bytes({0xFF, 0xFF})) gives 54 41 52 56
// 03 00 02 00 FF FF, ten bytes in all.
std::string Frame(uint8_t code, const std::string& payload) {
  std::string frame = "TARV";
  frame += static_cast<char>(code);
  frame += '\0';
  frame += static_cast<char>(payload.size() & 0xFF);
  frame += static_cast<char>(payload.size() >> 8);
  return frame + payload;
}

// Takes ints so that zero bytes can be listed like any others; a plain literal would end at its
// first zero byte when turned into a std::string.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int value : values) bytes += static_cast<char>(value);
  return bytes;
}

// Compared byte for byte with the output, after a parameter error as well as for an unknown
// command, so tabs, padding and spelling must match what is printed.
const std::string kCommandList =
    "\nCommand list:\n\t0      : Exit\n\t1      : Enable beamforming\n\t2      : Disable "
    "beamforming\n\t3      : Get beamforming status\n\t4 <dir>: Set beamforming direction\n\t5    "
    "  : Get DOA direction\n\t6      : Get all beamforming directions\n\t7      : Get wakeup "
    "words\n\t8 <dir>: Turn on LED\n\t9      : Turn off LED\n\t98     : Switch hex dumpping\n\t99 "
    "    : Switch showing log from UART\n\tENTER  : Repeat last command\n";

// Every case starts with the switches as a host finds them, but without the
// text echo of arrived bytes, which the cases that want it turn on.
class SerialFramesTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(0); }
  // The switches outlive the test object, so the echo that SetUp turned off is put back for
  // whatever runs next in the process.
  void TearDown() override { Reset(1); }
  static void Reset(int uart_log) {
    g_uart_log = uart_log;
    g_hex_dump = 0;
    g_demo_exit = 0;
  }

  // What ReceiveFrames prints when each chunk is what one read brings; reads
  // after the last chunk bring nothing.
  static std::string Receive(const std::vector<std::string>& chunks, int attempts) {
    size_t next = 0;
    StdoutCapture capture;
    ReceiveFrames(attempts, [&](uint8_t* buffer, int count) {
      if (next == chunks.size()) return 0;
      const std::string& chunk = chunks[next++];
      // The copy below takes its length from the chunk and not from `count`, so a chunk has to fit
      // the space the reader offers.
      EXPECT_LE(static_cast<int>(chunk.size()), count);
      chunk.copy(reinterpret_cast<char*>(buffer), chunk.size());
      return static_cast<int>(chunk.size());
    });
    return capture.Stop();
  }
};

struct ScanCase {
  const char* name;
  std::vector<std::string> chunks;
  std::string printed;
};

class ReceiveScanTest : public SerialFramesTest, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(ReceiveScanTest, PrintsTheEventsFound) {
  const ScanCase& c = GetParam();
  // One attempt more than there are chunks leaves room for a read that brings nothing after the
  // last one.
  EXPECT_EQ(Receive(c.chunks, static_cast<int>(c.chunks.size()) + 1), c.printed);
}

// Numbers in payloads are signed 16-bit, low byte first: FF FF prints as -1 and 2D 00 as 45. A
// length of 121 is refused, yet the frame right behind that header is still found. The event line
// comes before the payload check, so ShortPayloads expects both lines. In DirectionsAndStates the
// seventh payload byte has no partner and is dropped, leaving 1, -1 and 90. The wake-up words need
// an explicit length of 10, because the text holds zero bytes.
INSTANTIATE_TEST_SUITE_P(
    Streams, ReceiveScanTest,
    ::testing::Values(
        ScanCase{"GarbageBeforeAFrame",
                 {Bytes({0x00, 0x01}) + Frame(3, Bytes({0xFF, 0xFF}))},
                 "DEMO: Event: 0x03\nDEMO: Doa dir: -1\n"},
        ScanCase{"PayloadLength121",
                 {"TARV" + Bytes({0x03, 0x00, 121, 0x00}) + Frame(1, "")},
                 "DEMO: Invalid payload len, discard msg\nDEMO: Event: 0x01\nDEMO: Waked up\n"},
        ScanCase{"ShortPayloads",
                 {Frame(3, "\x01") + Frame(4, "") + Frame(5, Bytes({0x2D, 0x00, 0x01}))},
                 "DEMO: Event: 0x03\nDEMO: Invalid payload len 1\nDEMO: Event: 0x04\nDEMO: Invalid "
                 "payload len 0\nDEMO: Event: 0x05\nDEMO: Invalid payload len 3\n"},
        ScanCase{"WakeUpWords",
                 {Frame(2, std::string("hi\0xiaoyu\0", 10)) + Frame(2, "ab")},
                 "DEMO: Event: 0x02\nDEMO: Wake up words: hi xiaoyu \nDEMO: Event: 0x02\nDEMO: "
                 "Wake up words: ab \n"},
        ScanCase{"FrameSplitAcrossReads",
                 {"xTAR", "V" + Bytes({0x05, 0x00, 0x04, 0x00, 0x2D}), Bytes({0x00, 0x01, 0x00})},
                 "DEMO: Event: 0x05\nDEMO: BF dir: 45, enabled\n"},
        ScanCase{"IncompleteFrameAtTheEnd",
                 {Frame(1, "") + Frame(3, Bytes({0xFF, 0xFF})).substr(0, 9)},
                 "DEMO: Event: 0x01\nDEMO: Waked up\n"},
        ScanCase{"DirectionsAndStates",
                 {Frame(4, Bytes({0x01, 0x00, 0xFF, 0xFF, 0x5A, 0x00, 0x07})) +
                  Frame(5, Bytes({0x2D, 0x00, 0x00, 0x00})) + Frame(0x42, "zz")},
                 "DEMO: Event: 0x04\nDEMO: BF dir list: 1 -1 90\nDEMO: Event: 0x05\nDEMO: BF dir: "
                 "45, disabled\nDEMO: Event: 0x42\nDEMO: Unknown event: 66\n"}),
    [](const ::testing::TestParamInfo<ScanCase>& info) { return info.param.name; });

TEST_F(SerialFramesTest, IncompleteFrameDiesWithItsCall) {
  std::string frame = Frame(3, Bytes({0x10, 0x00}));
  // The first call gets 6 of the frame's 10 bytes. The second gets 02 00 10 00, which has no
  // marker, so it prints nothing unless bytes were carried over between calls.
  EXPECT_EQ(Receive({frame.substr(0, 6)}, 3), "");
  EXPECT_EQ(Receive({frame.substr(6)}, 3), "");
}

TEST_F(SerialFramesTest, EchoesTextAndDumpsHex) {
  g_uart_log = 1;
  g_hex_dump = 1;
  std::string board_log = "boot ok\n";
  std::string printed = Receive({board_log + Frame(1, "") + "TA"}, 1);
  // The echo ends at the first zero byte, the one after the code, while the dump covers all 18
  // bytes: 8 of board text, 8 of the frame and 2 left over. The literal is split after \x01
  // because the D and E of DEMO would otherwise be read as further hex digits.
  EXPECT_EQ(printed,
            "boot ok\nTARV\x01"
            "DEMO: Msg arrived(18): 62 6F 6F 74 20 6F 6B 0A 54 41 52 56 01 00 00 00 54 41\n"
            "DEMO: Event: 0x01\nDEMO: Waked up\n"
            "DEMO: Remain data(2): 54 41\n");
}

TEST_F(SerialFramesTest, ExitSwitchStopsReading) {
  g_demo_exit = 1;
  int reads = 0;
  // The exit switch has to be looked at before the first read, even with -1 attempts, for the
  // counter to stay at 0.
  ReceiveFrames(-1, [&](uint8_t*, int) { return ++reads; });
  EXPECT_EQ(reads, 0);
}

struct CommandCase {
  const char* name;
  // How many numbers the typed line held: 1 for a command alone, 2 when an argument came with it.
  // With 1, commands 4 and 8 are refused whatever `argument` holds.
  int count;
  int command;
  int argument;
  std::string frame;    // what is sent
  std::string printed;  // what is printed instead
};

// Inherits the reset of the switches, which the HexDump and UartLog cases depend on: each toggles
// its switch once and expects ON, so it must start from 0.
class ConsoleCommandTest : public SerialFramesTest,
                           public ::testing::WithParamInterface<CommandCase> {};

TEST_P(ConsoleCommandTest, SendsTheCommandsFrame) {
  const CommandCase& c = GetParam();
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  StdoutCapture capture;
  SendConsoleCommand(pipe_fds[1], c.count, c.command, c.argument);
  EXPECT_EQ(capture.Stop(), c.printed);
  ::close(pipe_fds[1]);
  char sent[256];
  // The write end is already closed, so a command that sent nothing gives end of file here instead
  // of blocking the test. A single read is enough, as the longest expected frame has 10 bytes.
  ssize_t length = ::read(pipe_fds[0], sent, sizeof sent);
  ::close(pipe_fds[0]);
  EXPECT_EQ(std::string(sent, length > 0 ? length : 0), c.frame);
}

// The LED argument becomes a 16-bit mask with one bit set, and the results fit a 32-bit shift
// whose count wraps at 32. 3 gives 0x0008, 47 acts as 15 and gives 0x8000, and -31 acts as 1 and
// gives 0x0002. 20 sets a bit above the low 16, so the mask sent is zero, the same frame that
// turning the LED off sends.
INSTANTIATE_TEST_SUITE_P(
    Commands, ConsoleCommandTest,
    ::testing::Values(
        CommandCase{"EnableBeamforming", 1, 1, 0, Frame(0x86, ""), ""},
        CommandCase{"DisableBeamforming", 1, 2, 0, Frame(0x87, ""), ""},
        CommandCase{"GetStatus", 1, 3, 0, Frame(0x84, ""), ""},
        CommandCase{"SetDirection", 2, 4, 90, Frame(0x85, Bytes({0x5A, 0x00})), ""},
        CommandCase{"SetNegativeDirection", 2, 4, -1, Frame(0x85, Bytes({0xFF, 0xFF})), ""},
        CommandCase{"SetDirectionWithoutIt", 1, 4, 0, "", "DEMO: Parameter error\n" + kCommandList},
        CommandCase{"GetDoa", 1, 5, 0, Frame(0x82, ""), ""},
        CommandCase{"GetAllDirections", 1, 6, 0, Frame(0x83, ""), ""},
        CommandCase{"GetWakeUpWords", 1, 7, 0, Frame(0x81, ""), ""},
        CommandCase{"LedOn3", 2, 8, 3, Frame(0x89, Bytes({0x08, 0x00})), ""},
        CommandCase{"LedOn47", 2, 8, 47, Frame(0x89, Bytes({0x00, 0x80})), ""},
        CommandCase{"LedOnBeyond16Bits", 2, 8, 20, Frame(0x89, Bytes({0x00, 0x00})), ""},
        CommandCase{"LedOnNegative", 2, 8, -31, Frame(0x89, Bytes({0x02, 0x00})), ""},
        CommandCase{"LedOnWithoutIt", 1, 8, 0, "", "DEMO: Parameter error\n" + kCommandList},
        CommandCase{"LedOff", 1, 9, 0, Frame(0x89, Bytes({0x00, 0x00})), ""},
        CommandCase{"HexDump", 1, 98, 0, "", "DEMO: Flag of dump is ON\n"},
        CommandCase{"UartLog", 1, 99, 0, "", "DEMO: Flag of log is ON\n"},
        CommandCase{"Exit", 1, 0, 0, "", "DEMO: Exiting\n"},
        CommandCase{"Unknown", 1, 42, 0, "", kCommandList}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return info.param.name; });

TEST_F(SerialFramesTest, ConsoleLoopRepeatsAndStopsAtExit) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  // The blank line after 3 repeats it, giving two 0x84 frames. `hello` and the blank line after it
  // together add just one more 0x85 frame to the one from `4 90`. The 5 stands behind the exit
  // command to show that the loop has stopped: read, it would send a 0x82 frame.
  std::string lines = "3\n\n4 90\nhello\n\n0\n5\n";
  // The stream reads straight from the string's memory, so `lines` must stay alive and unchanged
  // until fclose.
  std::FILE* input = ::fmemopen(&lines[0], lines.size(), "r");
  ASSERT_NE(input, nullptr);
  StdoutCapture capture;
  ConsoleCommandLoop(pipe_fds[1], input);
  EXPECT_EQ(capture.Stop(), kCommandList + "DEMO: Exiting\n");
  std::fclose(input);
  EXPECT_EQ(g_demo_exit, 1);
  ::close(pipe_fds[1]);
  char sent[256];
  ssize_t length = ::read(pipe_fds[0], sent, sizeof sent);
  ::close(pipe_fds[0]);
  std::string set_direction = Frame(0x85, Bytes({0x5A, 0x00}));
  EXPECT_EQ(std::string(sent, length > 0 ? length : 0),
            Frame(0x84, "") + Frame(0x84, "") + set_direction + set_direction);
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
