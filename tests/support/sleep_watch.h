#ifndef TESTS_SUPPORT_SLEEP_WATCH_H_
#define TESTS_SUPPORT_SLEEP_WATCH_H_

#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace tarvel {
namespace testing {

// The calling thread's id in the kernel.
inline int KernelThreadId() { return static_cast<int>(syscall(SYS_gettid)); }

// Tells a thread blocked in a wait from one that runs or keeps waking: polled
// (with Eventually), Asleep() holds once the thread sleeps in the kernel and
// has used no CPU time since the previous poll.
class SleepWatch {
 public:
  SleepWatch(pthread_t thread, int kernel_thread_id)
      : stat_path_("/proc/self/task/" + std::to_string(kernel_thread_id) + "/stat") {
    pthread_getcpuclockid(thread, &clock_);
  }
  // The calling thread.
  SleepWatch() : SleepWatch(pthread_self(), KernelThreadId()) {}

  bool Asleep() {
    timespec now{};
    clock_gettime(clock_, &now);
    int64_t cpu_ns = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    bool still = cpu_ns == last_cpu_ns_;
    last_cpu_ns_ = cpu_ns;
    return still && KernelStateIsSleeping();
  }

 private:
  bool KernelStateIsSleeping() const {
    std::ifstream stat(stat_path_);
    std::string line;
    std::getline(stat, line);
    size_t name_end = line.rfind(')');
    return name_end != std::string::npos && line.size() > name_end + 2 && line[name_end + 2] == 'S';
  }

  const std::string stat_path_;
  clockid_t clock_{};
  int64_t last_cpu_ns_ = -1;
};

}  // namespace testing
}  // namespace tarvel

#endif  // TESTS_SUPPORT_SLEEP_WATCH_H_
