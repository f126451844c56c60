/*
 * Runs one recording: it makes a source, opens it, appends its packets to a shared buffer until
 * told to stop, then reports and saves what was recorded. The feeder reads the same buffer under
 * g_capture_mutex and sleeps on g_capture_cond. ResetCaptureState has to come before the recorder
 * thread starts, and the end flag is raised after the source is gone. A second mutex guards the
 * choice of source, apart from the audio.
 */
#include "host/microphone_recorder.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "host/alsa_capture_source.h"
#include "host/console_text.h"
#include "host/host_settings.h"
#include "host/record_wave_file.h"

namespace tarvel {
namespace rux {

Mutex g_capture_mutex;
std::string g_capture_buffer;
Condition g_capture_cond;
std::atomic<bool> g_stop_recording{false};
bool g_recorder_ended = false;

namespace {

Mutex g_source_mutex;
std::string g_device_name GUARDED_BY(g_source_mutex) = "default";
CaptureSourceFactory g_source_factory GUARDED_BY(g_source_mutex);

const char kCaptureFailed[] = "录音失败！\n";

// The choice is read when a recording starts, so a new device name or factory takes effect with
// the next one. The factory runs with g_source_mutex held, and the setters wait until it returns.
std::unique_ptr<CaptureSource> MakeSource() {
  MutexLock lock(&g_source_mutex);
  if (g_source_factory) return g_source_factory();
  return std::make_unique<AlsaCaptureSource>(g_device_name);
}

void PrintCaptureFormat(const PcmFormat& format) {
  PrintConsoleText(stdout, "\n设定录音参数\n");
  PrintConsoleText(stdout, "声道数    : " + std::to_string(format.channels) + "\n");
  PrintConsoleText(stdout, "采样率    : " + std::to_string(format.samples_per_second) + "\n");
  PrintConsoleText(stdout, "位数      : " + std::to_string(format.bits_per_sample) + "\n");
}

// Appends one packet and wakes the feeder.
void AppendPacket(const std::string& packet) {
  if (packet.empty()) return;
  MutexLock lock(&g_capture_mutex);
  g_capture_buffer += packet;
  g_capture_cond.Broadcast();
}

// Takes packets until the stop flag is seen; false when the input failed.
bool CaptureUntilStopped(CaptureSource* source, size_t* captured) {
  std::string packet;
  for (;;) {
    CaptureSource::ReadResult result = source->Read(kCapturePollMs, &packet);
    if (result == CaptureSource::ReadResult::kFailed) return false;
    if (result == CaptureSource::ReadResult::kTimedOut) {
      // An input that stopped delivering must not keep the recorder alive
      // once it is told to stop.
      if (g_stop_recording) return true;
      continue;
    }
    if (packet.empty()) continue;
    // The buffer takes the whole packet, while the count below stops at kCaptureCountLimit: with
    // 8388000 counted, a packet of 640 bytes gives 8388608, not 8388640. The report's second
    // number can thus be smaller than its first.
    AppendPacket(packet);
    *captured = std::min(*captured + packet.size(), kCaptureCountLimit);
    if (g_stop_recording) return true;
  }
}

void ReportAndSave(size_t captured) {
  if (!g_log_on) return;
  // Works on a copy, so that the feeder is not held up by the mutex while the file is written.
  std::string recorded;
  {
    MutexLock lock(&g_capture_mutex);
    recorded = g_capture_buffer;
  }
  std::printf("record data: %zu,  %zu", recorded.size(), captured);
  std::fflush(stdout);
  SaveRecordedWave(recorded.data(), recorded.size(), MakeWaveFormat(kCaptureFormat));
}

void MarkRecorderEnded() {
  // Flag and broadcast share the mutex under which the feeder tests the flag, so the wake-up
  // cannot fall between its test and its wait.
  MutexLock lock(&g_capture_mutex);
  g_recorder_ended = true;
  g_capture_cond.Broadcast();
}

}  // namespace

void ResetCaptureState() {
  MutexLock lock(&g_capture_mutex);
  g_capture_buffer.clear();
  g_recorder_ended = false;
  g_stop_recording = false;
}

void recorderThread() {
  std::unique_ptr<CaptureSource> source = MakeSource();
  if (source != nullptr) PrintCaptureFormat(kCaptureFormat);
  if (source == nullptr || !source->Open(kCaptureFormat)) {
    PrintConsoleText(stdout, kCaptureFailed);
  } else {
    PrintConsoleText(stdout, "\n开始录音.....\n\n");
    size_t captured = 0;
    if (!CaptureUntilStopped(source.get(), &captured)) {
      PrintConsoleText(stdout, kCaptureFailed);
    } else {
      ReportAndSave(captured);
      PrintConsoleText(stdout, "\n\n");
      PrintConsoleText(stdout, "\n结束录音.\n");
      PrintConsoleText(stdout, "\n\n");
      if (!source->Close()) PrintConsoleText(stdout, kCaptureFailed);
    }
  }
  // The source is destroyed before the end is announced, also when opening or reading failed and
  // Close was not called.
  source.reset();
  MarkRecorderEnded();
  std::fprintf(stderr, "recorderThread finished\n");
  std::fflush(stderr);
}

void RecorderThreadProc() { recorderThread(); }

std::string CaptureDeviceName() {
  MutexLock lock(&g_source_mutex);
  return g_device_name;
}

void SetCaptureDeviceName(const std::string& name) {
  MutexLock lock(&g_source_mutex);
  g_device_name = name;
}

void SetCaptureSourceFactoryForTesting(CaptureSourceFactory factory) {
  MutexLock lock(&g_source_mutex);
  g_source_factory = std::move(factory);
}

}  // namespace rux
}  // namespace tarvel
