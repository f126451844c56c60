/*
 * Runs a background thread that at intervals logs statistics and asks for memory to be released.
 * Start creates the thread if the settings allow it, the thread reads the settings again on each
 * pass, and Stop signals, joins and deletes it. Two mutexes are in play: the watcher's guards its
 * state and thread pointer, the thread's guards the stop flag. The settings pointer is atomic so
 * that the thread can read it without the watcher's mutex. The free functions at the end do the
 * logging and can be called without a watcher.
 */
#include "sdk/rux/utils/memory_utils.h"

#include <dirent.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "common/tarvel/base/logging.h"
#include "common/tarvel/base/string_printf.h"
#include "common/tarvel/base/thread.h"
#include "sdk/rux/framework/info_set.h"
#include "sdk/rux/framework/param_config_keys.h"
#include "sdk/rux/framework/settings_source.h"

namespace tarvel {
namespace rux {
namespace {

constexpr char kTag[] = "[rux.memory_util] ";

// The setting when the SDK object's settings hold it with that type; the
// caller has checked that there is an SDK object.
bool ReadSetting(SettingsSource* source, const std::string& key, Value::Type type, Value* value) {
  const InfoSet* settings = source->GetInfoSet();
  // The type is compared before a caller converts the value, so a setting of the wrong type counts
  // as not set.
  return settings != nullptr && settings->Get(key, value) && value->GetType() == type;
}

void LogNoSdkObject() { LOG(ERROR) << kTag << "No speech rux instance is injected yet"; }

// The whole file, or empty when it cannot be read.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A process's id is the first field of its stat line.
std::string get_pid(const std::string& proc_content) {
  size_t space = proc_content.find(' ');
  // "-1" marks text without a space, including the empty text of an unreadable file; "4321 (app)
  // S" gives "4321".
  return space == std::string::npos ? "-1" : proc_content.substr(0, space);
}

// A thread's name, in parentheses, is the second field of its stat line.
std::string get_thread_name(const std::string& stat) {
  size_t first = stat.find(' ');
  if (first == std::string::npos) return "";
  size_t second = stat.find(' ', first + 1);
  if (second == std::string::npos) return "";
  // For "812 (worker) S 1" this gives "(worker)", parentheses included.
  return stat.substr(first + 1, second - first - 1);
}

bool is_number(const char* name) {
  if (*name == '\0') return false;
  for (; *name != '\0'; ++name) {
    if (*name < '0' || *name > '9') return false;
  }
  return true;
}

}  // namespace

class MemoryWatcher::WatchThread : public Thread {
 public:
  WatchThread(MemoryWatcher* watcher, const std::string& proc_root)
      : Thread(true), watcher_(watcher), proc_root_(proc_root) {}

  void RequestStop() {
    // Run holds this mutex except while it waits, so the flag cannot change between its test of
    // stop_ and the wait, and the signal is not lost.
    MutexLock lock(&mutex_);
    stop_ = true;
    stop_requested_.Signal();
  }

 protected:
  // The lock is let go only while waiting, so a stop request waits for the
  // pass under way to finish.
  void Run() override {
    MutexLock lock(&mutex_);
    while (!stop_) {
      if (watcher_->IsDumpMemState()) {
        DumpMemoryStats();
        DumpThreadStats(proc_root_);
      }
      // Read on each pass, so a changed setting takes effect after the wait under way.
      const int interval = watcher_->GetInterval();
      // Whole seconds only: 2500 ms is logged as 2.
      ReleaseMemory("Trigger on fixed time:" + std::to_string(interval / 1000) + "seconds");
      // GetInterval gives 0 when there is no SDK object; the default of 1000 ms then keeps the
      // loop from spinning.
      WaitUnlessStopped(interval > 0 ? interval : watcher_->interval_);
    }
    LOG(INFO) << kTag << "Memory watch thread exits";
  }

 private:
  void WaitUnlessStopped(int interval_ms) REQUIRES(mutex_) {
    // A fixed deadline on the steady clock, so that an early wake-up waits only for the rest and
    // clock changes do not matter: woken after 300 of 1000 ms, it waits about 700 more.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(interval_ms);
    while (!stop_) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) return;
      stop_requested_.TimedWait(&mutex_, static_cast<int>(left));
    }
  }

  Mutex mutex_;
  Condition stop_requested_;
  MemoryWatcher* const watcher_;
  // A copy made at start, so the thread needs no lock on the watcher to read it.
  const std::string proc_root_;
  bool stop_ GUARDED_BY(mutex_) = false;
};

MemoryWatcher::MemoryWatcher() = default;

MemoryWatcher::~MemoryWatcher() {
  bool running;
  {
    MutexLock lock(&mutex_);
    // Only the state is read under the lock, which ends with this block because Stop takes the
    // same mutex. The test also spares a watcher that is not running the warning from Stop.
    running = state_ == kRunning;
  }
  if (running) Stop();
}

void MemoryWatcher::SetProcRoot(const std::string& root) {
  MutexLock lock(&mutex_);
  proc_root_ = root;
}

bool MemoryWatcher::Start() {
  MutexLock lock(&mutex_);
  if (state_ == kRunning) {
    LOG(WARNING) << kTag << "Ignore start in state: " << state_;
    return true;
  }
  // Also reached from kStopped, so a stopped watcher can be started again with a new thread.
  if (!IsEnabled()) {
    LOG(ERROR) << kTag << "Memory watcher is disabled. Failed to start";
    return false;
  }
  thread_ = new WatchThread(this, proc_root_);
  thread_->Start();
  thread_->SetName("rux.mwatch");
  state_ = kRunning;
  return true;
}

bool MemoryWatcher::Stop() {
  MutexLock lock(&mutex_);
  if (state_ == kRunning) {
    thread_->RequestStop();
    // The join happens with the watcher's mutex held. This works because the thread calls only
    // IsDumpMemState and GetInterval, which do not take that mutex; a call from the thread that
    // did would deadlock here. The delete must follow the join, since the running thread uses the
    // object's own mutex and flag.
    thread_->Join();
    delete thread_;
    thread_ = nullptr;
    state_ = kStopped;
  } else {
    LOG(WARNING) << kTag << "Ignore stop in state: " << state_;
  }
  return true;
}

bool MemoryWatcher::IsEnabled() const {
  SettingsSource* source = settings_.load();
  if (source == nullptr) {
    LogNoSdkObject();
    return false;
  }
  Value enabled;
  // A setting that is absent or not a bool leaves the watcher disabled.
  return ReadSetting(source, TARVEL_RUX_ENABLE_MEM_WATCH, Value::kBool, &enabled) &&
         enabled.AsBool();
}

int MemoryWatcher::GetInterval() const {
  SettingsSource* source = settings_.load();
  if (source == nullptr) {
    LogNoSdkObject();
    return 0;
  }
  Value interval;
  // An absent setting, or one that is not an int, gives the default without a warning.
  if (!ReadSetting(source, TARVEL_RUX_MEM_WATCH_INTERVAL, Value::kInt, &interval)) {
    return interval_;
  }
  // A wait of no time would turn the loop into a busy one.
  if (interval.AsInt() <= 0) {
    LOG(WARNING) << kTag << "Memory watch interval " << interval.AsInt()
                 << " ms is not positive, using " << interval_ << " ms";
    return interval_;
  }
  return interval.AsInt();
}

bool MemoryWatcher::IsDumpMemState() const {
  SettingsSource* source = settings_.load();
  if (source == nullptr) {
    LogNoSdkObject();
    return false;
  }
  Value dump;
  return ReadSetting(source, TARVEL_RUX_DUMP_MEM_STATE, Value::kBool, &dump) && dump.AsBool();
}

void ReleaseMemory(const std::string& reason) {
  LOG(INFO) << kTag << "Force free memory with malloc." << reason;
}

void DumpMemoryStats() { LOG(INFO) << kTag << "Current memory stats:"; }

void DumpThreadStats(const std::string& proc_root) {
  // The "self" entry leads to the calling process, so its id need not be known beforehand.
  const std::string proc_content = ReadWholeFile(proc_root + "/self/stat");
  const std::string pid = get_pid(proc_content);
  if (pid == "-1") {
    LOG(ERROR) << kTag << "Get task stat failed.";
    return;
  }
  DIR* tasks = opendir((proc_root + "/self/task").c_str());
  if (tasks == nullptr) {
    LOG(ERROR) << kTag << "Can not open task stat file";
    return;
  }
  int count = 0;
  std::string names;
  while (const dirent* entry = readdir(tasks)) {
    // Thread folders are named by number; this skips "." and "..".
    if (!is_number(entry->d_name)) continue;
    const std::string stat =
        ReadWholeFile(proc_root + "/" + pid + "/task/" + entry->d_name + "/stat");
    // A thread that ends between the listing and this read has an empty name but is still counted.
    names += get_thread_name(stat) + " ";
    ++count;
  }
  closedir(tasks);
  LOG(INFO) << kTag
            << StringPrintf(
                   "Current threads stats:\n------------------------------------------------\n"
                   "Total threads number: %d\n%s\n------------------------------------------------",
                   count, names.c_str());
}

}  // namespace rux
}  // namespace tarvel
