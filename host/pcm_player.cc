/*
 * Plays a PCM file by reading it whole into memory, trying the device, opening it again for the
 * real playback and waiting until it falls silent. PlayPcmFile runs these steps on the caller's
 * thread and publishes the open device in g_wave_out, where StopPlayback finds it from another
 * thread. Two mutexes split the shared state: one for the device name and factory, the other for
 * the published device. The device must be published after it opens and withdrawn in the same
 * locked step that closes it.
 */
#include "host/pcm_player.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <thread>
#include <utility>

#include "common/tarvel/base/mutex.h"
#include "host/alsa_pcm_device.h"
#include "host/console_text.h"

namespace tarvel {
namespace rux {

namespace {

Mutex g_settings_mutex;
std::string g_device_name GUARDED_BY(g_settings_mutex) = "default";
PcmDeviceFactory g_device_factory GUARDED_BY(g_settings_mutex);
std::atomic<int> g_first_wait_ms{500};
std::atomic<int> g_poll_ms{100};

// The device that plays now. Its mutex covers stopping it and closing it, so
// that a stop never reaches a closed device; the playing thread does not hold
// it while it waits for the end.
Mutex g_wave_out_mutex;
PcmDevice* g_wave_out GUARDED_BY(g_wave_out_mutex) = nullptr;

// The factory runs with the settings mutex held, so it must not call the functions here that lock
// it. The device comes back unopened.
std::unique_ptr<PcmDevice> MakeDevice() {
  MutexLock lock(&g_settings_mutex);
  if (g_device_factory) return g_device_factory();
  return std::make_unique<AlsaPcmDevice>(g_device_name);
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void PublishWaveOut(PcmDevice* device) {
  MutexLock lock(&g_wave_out_mutex);
  g_wave_out = device;
}

bool CloseAndClearWaveOut(PcmDevice* device) {
  MutexLock lock(&g_wave_out_mutex);
  bool closed = CloseWaveOut(device);
  // Cleared only if it is still this device: a second playback may have published its own
  // meanwhile, and that one must stay within reach of StopPlayback.
  if (g_wave_out == device) g_wave_out = nullptr;
  return closed;
}

}  // namespace

std::string PlaybackDeviceName() {
  MutexLock lock(&g_settings_mutex);
  return g_device_name;
}

void SetPlaybackDeviceName(const std::string& name) {
  MutexLock lock(&g_settings_mutex);
  g_device_name = name;
}

void SetPcmDeviceFactoryForTesting(PcmDeviceFactory factory) {
  MutexLock lock(&g_settings_mutex);
  g_device_factory = std::move(factory);
}

void SetPlaybackWaitsForTesting(int first_wait_ms, int poll_ms) {
  g_first_wait_ms = first_wait_ms;
  g_poll_ms = poll_ms;
}

void StopPlayback() {
  MutexLock lock(&g_wave_out_mutex);
  if (g_wave_out != nullptr) g_wave_out->Drop();
}

int PlayPcmFile(const std::string& path) {
  int size = 0;
  std::unique_ptr<char[]> data = ReadWholeFile(path, &size);
  if (data == nullptr) {
    PrintConsoleText(stderr, "文件初始化失败！\n");
    return -1;
  }
  if (!IsPlaybackDeviceReady()) {
    PrintConsoleText(stderr, "设备初始化失败！\n");
    return -1;
  }
  std::unique_ptr<PcmDevice> device = OpenWaveOut(kPlaybackFormat);
  if (device == nullptr) return -1;
  PublishWaveOut(device.get());
  bool played = PlayWaveBuffer(device.get(), data.get(), size);
  // Closes before looking at `played`, so a failed write does not leave the device open or
  // published. When both fail, the write error is the one reported.
  bool closed = CloseAndClearWaveOut(device.get());
  if (!played) {
    PrintConsoleText(stderr, "写音频设备失败！\n");
    return -1;
  }
  if (!closed) {
    PrintConsoleText(stderr, "关闭音频设备失败！\n");
    return -1;
  }
  return 0;
}

std::unique_ptr<char[]> ReadWholeFile(const std::string& path, int* size) {
  *size = 0;
  // Opening never blocks, so that a FIFO or a device in place of the file is
  // refused below rather than waited on.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat status;
  std::unique_ptr<char[]> data;
  // The size is checked before the cast to int and the allocation; an empty file is refused here
  // too.
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0 &&
      status.st_size <= INT_MAX) {
    size_t length = static_cast<size_t>(status.st_size);
    data.reset(new char[length]);
    size_t done = 0;
    // A read may bring less than asked for, so it goes on until the size from fstat is reached. If
    // the file shrank meanwhile, read returns 0 early and the partial data is dropped; bytes added
    // meanwhile are not read.
    while (done < length) {
      ssize_t got = ::read(fd, data.get() + done, length - done);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<size_t>(got);
    }
    if (done == length) {
      *size = static_cast<int>(length);
    } else {
      data.reset();
    }
  }
  ::close(fd);
  return data;
}

bool IsPlaybackDeviceReady() {
  std::unique_ptr<PcmDevice> device = MakeDevice();
  if (!device->Open(kPlaybackFormat)) return false;
  device->Close();
  return true;
}

std::unique_ptr<PcmDevice> OpenWaveOut(const PcmFormat& format) {
  std::unique_ptr<PcmDevice> device = MakeDevice();
  if (!device->Open(format)) return nullptr;
  return device;
}

bool PlayWaveBuffer(PcmDevice* device, const char* data, int length) {
  // The deadline is set before the write, so time spent writing counts toward the wait. With 500
  // ms, a write that blocks for 300 ms leaves 200 ms to sleep, and one that blocks for 2 s leaves
  // none.
  auto first_look = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_first_wait_ms);
  if (length < 0 || !device->Write(data, static_cast<size_t>(length))) return false;
  std::this_thread::sleep_until(first_look);
  while (device->StillPlaying()) SleepMs(g_poll_ms);
  return true;
}

bool CloseWaveOut(PcmDevice* device) { return device->Close(); }

// Works on a copy of the name, so the settings mutex is free while ALSA is asked. A device factory
// has no effect here.
bool QueryWaveOutCaps() { return AlsaPcmReportsInfo(PlaybackDeviceName()); }

// Tries the opening alone, so an empty file passes although ReadWholeFile turns it down.
bool FileCanBeOpened(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

}  // namespace rux
}  // namespace tarvel
