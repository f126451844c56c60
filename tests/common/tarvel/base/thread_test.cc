/*
 * Takes threads through starting, joining, detaching, killing and fatal misuse. Bodies run on the
 * new thread and report back through atomics, locals read after Join, or an Event when the thread
 * is detached and cannot be joined. The fixture restores the stack size flag, which several tests
 * change for the whole process. Checks that end the process run inside EXPECT_EXIT, whose child
 * process takes the exit and the lowered memory limit.
 */
#include "common/tarvel/base/thread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <functional>

#include "common/tarvel/base/flags.h"
#include "common/tarvel/base/mutex.h"
#include "tests/support/log_capture.h"

namespace tarvel {
namespace {

using testing::RecordTexts;
using testing::StderrCapture;

// A thread whose body is a callable.
class FunctionThread : public Thread {
 public:
  explicit FunctionThread(std::function<void()> body, bool joinable = true)
      : Thread(joinable), body_(std::move(body)) {}

 protected:
  // Runs on the new thread, so whatever the callable captured by reference must live until the
  // thread is joined.
  void Run() override { body_(); }

 private:
  std::function<void()> body_;
};

// Keeps the stack size flag as it was.
class ThreadTest : public ::testing::Test {
 protected:
  void TearDown() override { flag_default_thread_stacksize = saved_stacksize_; }

 private:
  // Read while the fixture is being constructed, which gtest does anew for each test before its
  // body runs.
  int32_t saved_stacksize_ = flag_default_thread_stacksize;
};

TEST_F(ThreadTest, JoinableThreadCanBeStartedAgainAfterJoin) {
  std::atomic<int> runs{0};
  std::atomic<bool> handle_matches{true};
  FunctionThread* self = nullptr;
  FunctionThread thread([&] {
    ++runs;
    if (!pthread_equal(self->GetTid(), pthread_self())) handle_matches = false;
  });
  // Must be set before Start, since the body reads it on the other thread.
  self = &thread;
  EXPECT_FALSE(thread.IsStarted());
  for (int round = 1; round <= 2; ++round) {
    thread.Start();
    EXPECT_TRUE(thread.IsStarted());
    thread.Join();
    EXPECT_FALSE(thread.IsStarted());
    // Join has returned, so this round's increment is complete: 1 after the first round, 2 after
    // the second.
    EXPECT_EQ(runs, round);
  }
  // The handle is in place before the body runs.
  EXPECT_TRUE(handle_matches);
}

// Lets the new thread query its own attributes and write the size into a local of this function;
// Join must come before the return, as it keeps that local alive and makes the value visible. A
// failed query leaves 0, which fails the caller's comparison. The flag keeps the new value until
// TearDown.
size_t StackSizeOfThreadStartedWith(int32_t flag_value) {
  flag_default_thread_stacksize = flag_value;
  size_t stack_size = 0;
  FunctionThread thread([&] {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
    pthread_attr_getstacksize(&attr, &stack_size);
    pthread_attr_destroy(&attr);
  });
  thread.Start();
  thread.Join();
  return stack_size;
}

TEST_F(ThreadTest, StackSizeComesFromTheFlag) {
  EXPECT_EQ(flag_default_thread_stacksize, 2097152);
  EXPECT_EQ(StackSizeOfThreadStartedWith(2097152), 2097152u);
  EXPECT_EQ(StackSizeOfThreadStartedWith(4194304), 4194304u);
}

// Waits, with a generous deadline, until a flag set under a mutex is true.
struct Event {
  Mutex mutex;
  Condition condition;
  bool done = false;

  void Set() {
    MutexLock lock(&mutex);
    // Set under the mutex and before the broadcast, so a waiter either sees it before sleeping or
    // is woken.
    done = true;
    condition.Broadcast();
  }
  bool WaitFor() {
    MutexLock lock(&mutex);
    // The flag is tested before each wait: an event that was set earlier returns at once, and a
    // spurious wakeup costs just one of the 60 rounds.
    for (int i = 0; i < 60 && !done; ++i) condition.TimedWait(&mutex, 1000);
    return done;
  }
};

// Deletes itself on its own thread once detached, as threads that end their
// own life do; detaches itself first when asked to.
class SelfDeletingThread : public Thread {
 public:
  SelfDeletingThread(bool detach_itself, Event* go, Event* finished)
      : detach_itself_(detach_itself), go_(go), finished_(finished) {}

 protected:
  void Run() override {
    // With a go event the body is held back until the owner has finished using the object; null
    // means run straight on.
    if (go_ != nullptr) go_->WaitFor();
    if (detach_itself_) Detach();
    // The pointer and the started state are copied to locals because members are gone after delete
    // this.
    Event* finished = finished_;
    bool still_started = IsStarted();
    delete this;
    // The result is reported through the event: had the thread not counted as started after
    // detaching, the event would stay unset and the test's WaitFor would return false.
    if (still_started) finished->Set();
  }

 private:
  bool detach_itself_;
  Event* go_;
  Event* finished_;
};

// The events outlive the detached threads that set them.
TEST_F(ThreadTest, ThreadCanDetachAndDeleteItself) {
  static Event finished;
  (new SelfDeletingThread(true, nullptr, &finished))->Start();
  EXPECT_TRUE(finished.WaitFor());
}

TEST_F(ThreadTest, OwnerCanDetachAStartedThread) {
  static Event go;
  static Event finished;
  Thread* thread = new SelfDeletingThread(false, &go, &finished);
  thread->Start();
  thread->Detach();
  // Has to come before go.Set(): from then on the thread may delete the object, and the pointer
  // must not be used.
  EXPECT_TRUE(thread->IsStarted());
  go.Set();
  EXPECT_TRUE(finished.WaitFor());
}

TEST_F(ThreadTest, SetNameAfterStartAndKillOfUnstartedThreadDoNothing) {
  FunctionThread thread([] {});
  thread.Kill();
  EXPECT_FALSE(thread.IsStarted());
  thread.Start();
  // The empty body may already have ended here, but the thread is not yet joined, so its handle is
  // still valid.
  thread.SetName("ThreadLooper");
  thread.Join();
}

TEST_F(ThreadTest, KillJoinsTheThread) {
  std::atomic<bool> ran{false};
  FunctionThread thread([&] { ran = true; });
  thread.Start();
  thread.Kill();
  EXPECT_FALSE(thread.IsStarted());
  // Holds because Kill waits for the body to finish instead of cutting it off.
  EXPECT_TRUE(ran);
}

TEST_F(ThreadTest, SignalHandlerLogsAndEndsTheCallingThread) {
  std::atomic<bool> went_on{false};
  FunctionThread thread([&] {
    // Called as a plain function, with no signal raised. It ends the calling thread, so the next
    // line is not reached, yet Join still returns.
    ThreadSignalHandler(7);
    went_on = true;
  });
  // Capturing starts before the thread does and is read after Join, so the record cannot be
  // missed.
  StderrCapture capture;
  thread.Start();
  thread.Join();
  EXPECT_EQ(RecordTexts(capture.Lines()), std::vector<std::string>{"Thread received signal 7"});
  EXPECT_FALSE(went_on);
}

using ThreadDeathTest = ThreadTest;

// Accepts a path prefix before the source name and whatever line number follows, so edits to
// thread.cc don't break the match. The callers append a newline to require that the message ends
// there.
constexpr char kFailedCheck[] = "Check failed at [^\n]*common/tarvel/base/thread\\.cc:[0-9]+";

// The misuses are, in order: Join before Start, Join of a thread made unjoinable, Join after
// Detach, a second Start without a Join between, and SetName before Start. They exit with code 1
// rather than dying from a signal.
TEST_F(ThreadDeathTest, MisuseEndsTheProcess) {
  EXPECT_EXIT(
      {
        FunctionThread thread([] {});
        thread.Join();
      },
      ::testing::ExitedWithCode(1), std::string(kFailedCheck) + "\n");
  EXPECT_EXIT(
      {
        FunctionThread thread([] {}, false);
        thread.Start();
        thread.Join();
      },
      ::testing::ExitedWithCode(1), std::string(kFailedCheck) + "\n");
  EXPECT_EXIT(
      {
        FunctionThread thread([] {});
        thread.Start();
        thread.Detach();
        thread.Join();
      },
      ::testing::ExitedWithCode(1), std::string(kFailedCheck) + "\n");
  EXPECT_EXIT(
      {
        FunctionThread thread([] {});
        thread.Start();
        thread.Start();
      },
      ::testing::ExitedWithCode(1), std::string(kFailedCheck) + "\n");
  EXPECT_EXIT(
      {
        FunctionThread thread([] {});
        thread.SetName("x");
      },
      ::testing::ExitedWithCode(1), std::string(kFailedCheck) + "\n");
}

// Pages of address space the process uses now.
rlim_t AddressSpaceInUse() {
  // The first field of statm is the total program size in pages. If it can't be read, the result
  // is 0.
  unsigned long pages = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm != nullptr) {
    if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  return static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

TEST_F(ThreadDeathTest, FailedCreationIsFatal) {
  // The limit is current use plus 256 MiB, so mapping the 1 GiB stack fails and thread creation
  // reports EAGAIN, whose text is matched below. The use is measured in the child, right before
  // the limit is set.
  EXPECT_EXIT(
      {
        // Leave room for small allocations but not for a 1 GiB stack.
        rlimit limit;
        limit.rlim_cur = limit.rlim_max = AddressSpaceInUse() + (256u << 20);
        setrlimit(RLIMIT_AS, &limit);
        flag_default_thread_stacksize = 1 << 30;
        FunctionThread thread([] {});
        thread.Start();
      },
      ::testing::ExitedWithCode(1), "\\] Thread create failed: Resource temporarily unavailable\n");
}

}  // namespace
}  // namespace tarvel
