/*
 * Tests the background thread that periodically logs memory statistics and asks for memory to be
 * released, and the functions it calls on each pass. The thread is observed through its log
 * records, so a test starts a capture, starts the watcher, waits for a number of release records
 * and then stops it. Settings must be supplied before a start can succeed. A made-up proc folder
 * stands in for the system's where the listed threads have to be known exactly.
 */
#include "sdk/rux/utils/memory_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sdk/rux/framework/info_set.h"
#include "sdk/rux/framework/param_config_keys.h"
#include "sdk/rux/framework/settings_source.h"
#include "tests/sdk/rux/framework/settings_test_dirs.h"
#include "tests/support/log_capture.h"
#include "tests/support/sync_points.h"
#include "tests/support/temp_dir.h"

namespace tarvel {
namespace rux {
namespace {

using tarvel::testing::Eventually;
using tarvel::testing::RecordTexts;
using tarvel::testing::StderrCapture;

// The fixed part of a periodic release record; the interval in whole seconds follows it directly.
const char kRelease[] = "[rux.memory_util] Force free memory with malloc.Trigger on fixed time:";
const char kExits[] = "[rux.memory_util] Memory watch thread exits";

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// A proc folder of a process 4242 with the threads 101 and 102, and task
// entries that are not threads.
class FakeProc {
 public:
  // The process number is read from self/stat, and the threads' names are then found under
  // 4242/task. The entry "x1" has a stat file of its own, so listing it by mistake would put
  // "skipped" in the output.
  FakeProc() {
    Write("self/stat", "4242 (fake) S 1 4242");
    for (const char* name : {"101", "102", "x1", "1a"}) {
      std::filesystem::create_directories(root() + "/self/task/" + name);
    }
    Write("4242/task/101/stat", "101 (main) R 1");
    Write("4242/task/102/stat", "102 (rux.mwatch) S 1");
    Write("4242/task/x1/stat", "1 (skipped) S 1");
  }
  const std::string& root() const { return dir_.path(); }
  void Write(const std::string& name, const std::string& text) const {
    // The parent folders are created first, since names such as "4242/task/101/stat" lie several
    // levels deep.
    std::filesystem::create_directories(std::filesystem::path(dir_.File(name)).parent_path());
    tarvel::testing::WriteFileText(dir_.File(name), text);
  }
  // How often the record for the two threads, in either listing order, is
  // in the text.
  static size_t ThreadsRecords(const std::string& text) {
    // Directory entries come in no fixed order, so both orders of the two names are counted. The
    // total of 2 also shows that "x1" and "1a" were left out.
    const std::string head =
        "[rux.memory_util] Current threads stats:\n"
        "------------------------------------------------\nTotal threads number: 2\n";
    const std::string tail = "\n------------------------------------------------\n";
    return Count(text, head + "(main) (rux.mwatch) " + tail) +
           Count(text, head + "(rux.mwatch) (main) " + tail);
  }

 private:
  tarvel::testing::TempDir dir_;
};

class MemoryWatcherTest : public ::testing::Test {
 protected:
  MemoryWatcherTest() {
    // Keeps records logged while the settings are set up out of the test output.
    StderrCapture quiet;
    info_.reset(new InfoSet("zh_cn", dirs_.base(), dirs_.rw()));
    settings_.reset(new testing::FixedSettings(info_.get()));
  }

  template <typename T>
  void Set(const std::string& key, T value) {
    // A failed assertion here leaves only this helper; the calling test goes on.
    ASSERT_TRUE(info_->Set(key, Value(key, value))) << key;
  }
  // Stores the values before giving the watcher its settings source. The tests call this while the
  // watcher is not running.
  void Enable(int interval_ms, bool dump = false) {
    Set(TARVEL_RUX_ENABLE_MEM_WATCH, true);
    Set(TARVEL_RUX_MEM_WATCH_INTERVAL, interval_ms);
    Set(TARVEL_RUX_DUMP_MEM_STATE, dump);
    watcher_.SetSettingsSource(settings_.get());
  }
  // Waits until the watcher has asked for a release `count` times.
  bool WaitForReleases(StderrCapture* capture, size_t count) {
    return Eventually([&] { return Count(capture->Text(), kRelease) >= count; });
  }

  // The order matters on destruction: members go in reverse, so the watcher ends before the
  // settings it points to, and those before the information set and folders they were built from.
  testing::SettingsDirs dirs_;
  std::unique_ptr<InfoSet> info_;
  std::unique_ptr<testing::FixedSettings> settings_;
  MemoryWatcher watcher_;
};

TEST_F(MemoryWatcherTest, RequestsAReleaseOnEveryWakeUp) {
  Enable(50);
  StderrCapture capture;
  ASSERT_TRUE(watcher_.Start());
  ASSERT_TRUE(WaitForReleases(&capture, 3));
  EXPECT_TRUE(watcher_.Stop());
  std::vector<std::string> records = RecordTexts(capture.Lines());
  // Three releases and the exit record; more passes may have happened before the stop took effect.
  ASSERT_GE(records.size(), 4u);
  EXPECT_EQ(records.back(), kExits);
  records.pop_back();
  for (const std::string& record : records) {
    // 50 ms is less than a second, and the division drops the fraction.
    EXPECT_EQ(record, std::string(kRelease) + "0seconds");
  }
}

TEST_F(MemoryWatcherTest, DumpsTheStatisticsBeforeEachRelease) {
  FakeProc proc;
  Enable(50, true);
  watcher_.SetProcRoot(proc.root());
  StderrCapture capture;
  ASSERT_TRUE(watcher_.Start());
  ASSERT_TRUE(WaitForReleases(&capture, 2));
  watcher_.Stop();
  const std::string text = capture.Stop();
  // Counted only after the stop, when no further pass can begin. The number of passes is not
  // fixed, so the other records are compared with it instead of with a constant.
  const size_t passes = Count(text, kRelease);
  EXPECT_EQ(Count(text, "[rux.memory_util] Current memory stats:\n"), passes);
  EXPECT_EQ(FakeProc::ThreadsRecords(text), passes);
  EXPECT_EQ(Count(text, "skipped"), 0u);
}

TEST_F(MemoryWatcherTest, TheIntervalSetsTheWaitAndTheReasonNamesItInWholeSeconds) {
  Enable(2500);
  StderrCapture capture;
  // Taken before the start so that the measured time covers the full wait between the two passes.
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(watcher_.Start());
  ASSERT_TRUE(WaitForReleases(&capture, 2));
  // The second pass comes an interval after the first, which came after the
  // start: far more than the default of 1000 ms (the wait is counted in whole
  // milliseconds, so allow for a little less than the interval).
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2000));
  watcher_.Stop();
  std::vector<std::string> records = RecordTexts(capture.Lines());
  ASSERT_GE(records.size(), 3u);
  EXPECT_EQ(records.back(), kExits);
  records.pop_back();
  for (const std::string& record : records) {
    // 2500 ms is named as 2 seconds, cut down and not rounded up.
    EXPECT_EQ(record, std::string(kRelease) + "2seconds");
  }
}

TEST_F(MemoryWatcherTest, StopWakesTheWaitingThread) {
  Enable(60000);
  StderrCapture capture;
  ASSERT_TRUE(watcher_.Start());
  // The first pass is over once this returns, so the thread is in, or about to enter, its
  // one-minute wait.
  ASSERT_TRUE(WaitForReleases(&capture, 1));
  const auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(watcher_.Stop());
  // Far less than the interval: the stop request ended the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(30000));
  // Exactly one release: waking for a stop must not cause another pass.
  EXPECT_EQ(RecordTexts(capture.Lines()),
            (std::vector<std::string>{std::string(kRelease) + "60seconds", kExits}));
}

TEST_F(MemoryWatcherTest, AnIntervalOfNoTimeIsTakenAsTheDefault) {
  // Both rounds use the same watcher, so the second also covers a restart with a new interval.
  for (int interval : {0, -5}) {
    SCOPED_TRACE(interval);
    Enable(interval);
    StderrCapture capture;
    // Asking for the interval already logs the warning, which is why it is the first record even
    // though the thread has not started.
    EXPECT_EQ(watcher_.GetInterval(), 1000);
    ASSERT_TRUE(watcher_.Start());
    ASSERT_TRUE(WaitForReleases(&capture, 1));
    watcher_.Stop();
    const std::vector<std::string> lines = capture.Lines();
    const std::string warning = "[rux.memory_util] Memory watch interval " +
                                std::to_string(interval) + " ms is not positive, using 1000 ms";
    const std::vector<std::string> records = RecordTexts(lines);
    EXPECT_EQ(records.front(), warning);
    EXPECT_EQ(lines.front()[0], 'W');
    EXPECT_EQ(std::count(records.begin(), records.end(), std::string(kRelease) + "1seconds"), 1);
    EXPECT_EQ(records.back(), kExits);
  }
}

// Goes through calls made in the wrong state, first without settings, then with the watcher
// disabled, then around a running thread.
TEST_F(MemoryWatcherTest, StartAndStopOutOfTurnOnlyWarn) {
  StderrCapture capture;
  EXPECT_TRUE(watcher_.Stop());
  EXPECT_FALSE(watcher_.Start());  // no SDK object
  EXPECT_EQ(watcher_.GetInterval(), 0);
  EXPECT_FALSE(watcher_.IsDumpMemState());
  watcher_.SetSettingsSource(settings_.get());
  EXPECT_FALSE(watcher_.Start());  // not enabled
  // With settings present but no interval set the answer is 120000, unlike the 1000 that replaces
  // a value which is not positive.
  EXPECT_EQ(watcher_.GetInterval(), 120000);
  const std::vector<std::string> lines = capture.Lines();
  const std::string no_sdk = "[rux.memory_util] No speech rux instance is injected yet";
  const std::string disabled = "[rux.memory_util] Memory watcher is disabled. Failed to start";
  // In call order: the stop gives one record, the start without settings two, and the two queries
  // one each. The second start reports only that the watcher is disabled, and the last query logs
  // nothing.
  EXPECT_EQ(RecordTexts(lines),
            (std::vector<std::string>{"[rux.memory_util] Ignore stop in state: 0", no_sdk, disabled,
                                      no_sdk, no_sdk, disabled}));
  EXPECT_EQ(lines[0][0], 'W');
  EXPECT_EQ(lines[1][0], 'E');

  Enable(60000);
  StderrCapture again;
  ASSERT_TRUE(watcher_.Start());
  // Taken while the watcher's thread is already running, so a second thread from the repeated
  // start would be counted as new.
  const std::set<int> running = tarvel::testing::ProcessThreadIds();
  EXPECT_TRUE(watcher_.Start());
  EXPECT_EQ(tarvel::testing::ThreadsStartedSince(running), 0);
  watcher_.Stop();
  watcher_.Stop();
  ASSERT_TRUE(watcher_.Start());  // a stopped watcher starts again
  watcher_.Stop();
  std::vector<std::string> records = RecordTexts(again.Lines());
  // How many passes ran before each stop depends on timing, so the release records are removed and
  // only the state changes are compared.
  records.erase(std::remove_if(records.begin(), records.end(),
                               [](const std::string& r) { return r.rfind(kRelease, 0) == 0; }),
                records.end());
  EXPECT_EQ(records,
            (std::vector<std::string>{"[rux.memory_util] Ignore start in state: 1", kExits,
                                      "[rux.memory_util] Ignore stop in state: 2", kExits}));
}

TEST_F(MemoryWatcherTest, DestroyingARunningWatcherStopsItsThread) {
  Enable(60000);
  StderrCapture capture;
  {
    // A local watcher, so that its destructor runs inside the capture; the settings belong to the
    // fixture and outlive it.
    MemoryWatcher watcher;
    watcher.SetSettingsSource(settings_.get());
    ASSERT_TRUE(watcher.Start());
  }
  EXPECT_EQ(RecordTexts(capture.Lines()).back(), kExits);
}

TEST(DumpThreadStatsTest, ListsTheThreadsOfTheProcFolder) {
  FakeProc proc;
  StderrCapture capture;
  DumpThreadStats(proc.root());
  EXPECT_EQ(FakeProc::ThreadsRecords(capture.Stop()), 1u);
}

TEST(DumpThreadStatsTest, ReportsWhatItCannotRead) {
  struct Case {
    const char* stat;  // null: no stat file
    bool task_dir;
    const char* record;
  };
  // A bare "4242" is refused like a missing file, as the number alone is not a complete stat line.
  // The last row has a usable stat line, so the failure moves on to the absent task folder.
  const Case cases[] = {
      {nullptr, true, "[rux.memory_util] Get task stat failed."},
      {"4242", true, "[rux.memory_util] Get task stat failed."},
      {"4242 (fake) S", false, "[rux.memory_util] Can not open task stat file"},
  };
  for (const Case& c : cases) {
    tarvel::testing::TempDir dir;
    std::filesystem::create_directories(dir.File("self"));
    if (c.stat != nullptr) tarvel::testing::WriteFileText(dir.File("self/stat"), c.stat);
    if (c.task_dir) std::filesystem::create_directories(dir.File("self/task"));
    StderrCapture capture;
    DumpThreadStats(dir.path());
    const std::vector<std::string> lines = capture.Lines();
    EXPECT_EQ(RecordTexts(lines), std::vector<std::string>{c.record});
    EXPECT_EQ(lines[0][0], 'E');
  }
}

TEST(DumpThreadStatsTest, ReadsThisProcessByDefault) {
  StderrCapture capture;
  DumpThreadStats();
  const std::string text = capture.Stop();
  EXPECT_EQ(Count(text, "Current threads stats:\n"), 1u);
  // The real thread count is not known here, so the test only rules out zero.
  EXPECT_EQ(Count(text, "Total threads number: 0\n"), 0u);
}

TEST(ReleaseMemoryTest, OnlyLogs) {
  StderrCapture capture;
  // The reason is appended to the fixed text with nothing in between.
  ReleaseMemory("why");
  DumpMemoryStats();
  EXPECT_EQ(RecordTexts(capture.Lines()),
            (std::vector<std::string>{"[rux.memory_util] Force free memory with malloc.why",
                                      "[rux.memory_util] Current memory stats:"}));
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
