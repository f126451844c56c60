// The first start on a fresh read-write folder, which creates the folder and
// copies the configuration into it: several SDK objects and processes may do
// it at once, and a copy cut short must not stay behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "quenlo6/rux_keys.h"
#include "quenlo6/speech_rux.h"
#include "sdk/rux/framework/debug_config.h"
#include "sdk/rux/framework/info_set.h"
#include "sdk/rux/framework/speech_rux_impl.h"
#include "tests/support/log_capture.h"
#include "tests/support/sync_points.h"
#include "tests/support/temp_dir.h"

namespace tarvel {
namespace rux {
namespace {

using testing::ReadFileText;
using testing::StderrCapture;
using testing::TempDir;
using testing::WriteFileText;

// A process forked before the test starts any thread of its own, which runs
// `work` for every round the test hands it and answers with its result.
class ChildWorker {
 public:
  explicit ChildWorker(const std::function<bool(int)>& work) {
    int to_child[2];
    int from_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::close(to_child[1]);
      ::close(from_child[0]);
      ::dup2(::open("/dev/null", O_WRONLY | O_CLOEXEC), STDERR_FILENO);
      int round = 0;
      while (::read(to_child[0], &round, sizeof round) == sizeof round) {
        const char ok = work(round) ? 1 : 0;
        if (::write(from_child[1], &ok, 1) != 1) break;
      }
      std::_Exit(0);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    to_child_ = to_child[1];
    from_child_ = from_child[0];
  }
  ~ChildWorker() {
    ::close(to_child_);
    ::close(from_child_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  ChildWorker(const ChildWorker&) = delete;
  ChildWorker& operator=(const ChildWorker&) = delete;

  bool started() const { return pid_ > 0; }
  void Start(int round) { ASSERT_EQ(::write(to_child_, &round, sizeof round), sizeof round); }
  // The child's answer for the round; false when none comes in time.
  bool Result() {
    pollfd entry = {from_child_, POLLIN, 0};
    char ok = 0;
    return ::poll(&entry, 1, testing::kWaitDeadlineMs) == 1 && ::read(from_child_, &ok, 1) == 1 &&
           ok == 1;
  }

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
};

class SpeechRuxFirstStartTest : public ::testing::Test {
 protected:
  SpeechRuxFirstStartTest() : saved_debug_dir_(flag_debug_config_dir) {
    flag_debug_config_dir = temp_.File("debug");
    std::filesystem::create_directories(temp_.File("base/tarvel/config"));
    // Large enough that copying it takes a while.
    config_text_ = "{\"TARVEL_RUX_SERVER_URL\": \"copied.local\"}" + std::string(500000, ' ');
    WriteFileText(temp_.File("base/tarvel/config/config.zh_cn"), config_text_);
  }
  ~SpeechRuxFirstStartTest() override { flag_debug_config_dir = saved_debug_dir_; }

  std::string RwDir(const std::string& name) const { return temp_.File(name) + "/tarvel_rw"; }
  std::string Copy(const std::string& name) const { return RwDir(name) + "/config/config.zh_cn"; }

  // Whether an SDK object starts on the read-write folder `name` with the
  // whole copied configuration, in its settings and in the folder.
  bool StartsWell(const std::string& name) const {
    Parameter record(TARVEL_RUX_INIT);
    record.SetParam(TARVEL_RUX_BASE_DIR, temp_.File("base"));
    record.SetParam(TARVEL_RUX_BASE_DIR_RW, temp_.File(name));
    auto* rux = static_cast<SpeechRuxImpl*>(SpeechRux::MakeInstance());
    Value url(TARVEL_RUX_SERVER_URL);
    const bool started = rux->Init(record) && rux->GetInfoSet()->Get(TARVEL_RUX_SERVER_URL, &url) &&
                         url.AsString() == "copied.local" &&
                         ReadFileText(Copy(name)) == config_text_;
    SpeechRux::DestroyInstance(rux);
    return started;
  }

  TempDir temp_;
  std::string config_text_;

 private:
  std::string saved_debug_dir_;
};

TEST_F(SpeechRuxFirstStartTest, ObjectsOnManyThreadsAndInTwoProcessesShareOneFreshFolder) {
  constexpr int kRounds = 10;
  constexpr int kThreads = 6;
  auto folder = [](int round) { return "rw" + std::to_string(round); };
  auto work = [&](int round) { return StartsWell(folder(round)); };
  ChildWorker first_child(work);
  ChildWorker second_child(work);
  ASSERT_TRUE(first_child.started() && second_child.started());
  StderrCapture quiet;
  for (int round = 0; round < kRounds; ++round) {
    std::atomic<bool> go{false};
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&] {
        while (!go.load()) std::this_thread::yield();
        started += StartsWell(folder(round)) ? 1 : 0;
      });
    }
    first_child.Start(round);
    second_child.Start(round);
    go = true;
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(started.load(), kThreads) << "round " << round;
    EXPECT_TRUE(first_child.Result()) << "round " << round;
    EXPECT_TRUE(second_child.Result()) << "round " << round;
    if (HasFailure()) break;
  }
}

class SpeechRuxFirstStartDeathTest : public SpeechRuxFirstStartTest {};

// A copy cut short (here by a file size limit, as a full disk would) leaves
// nothing behind, so the next start copies the file again.
TEST_F(SpeechRuxFirstStartDeathTest, ACopyCutShortIsMadeAgainAtTheNextStart) {
  auto copy_past_the_limit = [&] {
    rlimit limit = {4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, SIG_IGN);
    return SpeechRuxImpl::RecoverRwDirectory(temp_.File("base/tarvel"), RwDir("rw"));
  };
  EXPECT_EXIT(std::_Exit(copy_past_the_limit() ? 1 : 0), ::testing::ExitedWithCode(0),
              "Failed writing " + Copy("rw"));
  ASSERT_TRUE(std::filesystem::is_directory(RwDir("rw") + "/config"));
  EXPECT_TRUE(std::filesystem::is_empty(RwDir("rw") + "/config"));
  StderrCapture quiet;
  EXPECT_TRUE(StartsWell("rw"));
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
