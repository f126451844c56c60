#ifndef SDK_RUX_UTILS_MEMORY_UTILS_H_
#define SDK_RUX_UTILS_MEMORY_UTILS_H_

#include <atomic>
#include <cstdint>
#include <string>

#include "common/tarvel/base/mutex.h"
#include "common/tarvel/base/thread_annotations.h"

namespace tarvel {
namespace rux {

class SettingsSource;

// Where the process and thread statistics are read from.
constexpr char kDefaultProcRoot[] = "/proc";

// A background thread that, while the SDK object's settings enable it, wakes
// at a fixed interval, logs the process's memory and thread statistics when
// asked to, and requests a release of free memory.
//
// The settings come from the SDK object, which hands itself over through
// SetSettingsSource(); the setting TARVEL_RUX_ENABLE_MEM_WATCH allows the
// start, TARVEL_RUX_MEM_WATCH_INTERVAL gives the interval in milliseconds
// and TARVEL_RUX_DUMP_MEM_STATE asks for the statistics.
class MemoryWatcher {
 public:
  enum State { kNeverStarted = 0, kRunning = 1, kStopped = 2 };

  MemoryWatcher();
  // Stops a running thread first.
  ~MemoryWatcher();
  MemoryWatcher(const MemoryWatcher&) = delete;
  MemoryWatcher& operator=(const MemoryWatcher&) = delete;

  // Not owned; it must outlive the watcher's thread.
  void SetSettingsSource(SettingsSource* settings) { settings_.store(settings); }
  // The proc file system's folder; takes effect at the next start.
  void SetProcRoot(const std::string& root);

  // False when the watcher is not enabled; a start while running only warns.
  bool Start();
  // Ends the thread within one pass of its loop; always true.
  bool Stop();

  bool IsEnabled() const;
  // The configured interval; one of 0 or less is taken as the default.
  int GetInterval() const;
  bool IsDumpMemState() const;

 private:
  class WatchThread;

  Mutex mutex_;
  int32_t state_ GUARDED_BY(mutex_) = kNeverStarted;
  WatchThread* thread_ GUARDED_BY(mutex_) = nullptr;
  std::atomic<SettingsSource*> settings_{nullptr};
  const int32_t interval_ = 1000;
  std::string proc_root_ GUARDED_BY(mutex_) = kDefaultProcRoot;
};

// Asks for free memory to be given back; on this platform a log record only.
void ReleaseMemory(const std::string& reason);
// The process's memory statistics; on this platform a log record only.
void DumpMemoryStats();
// One record naming the process's threads, read from the proc file system.
void DumpThreadStats(const std::string& proc_root = kDefaultProcRoot);

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_UTILS_MEMORY_UTILS_H_
