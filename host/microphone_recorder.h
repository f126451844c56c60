#ifndef HOST_MICROPHONE_RECORDER_H_
#define HOST_MICROPHONE_RECORDER_H_

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "common/tarvel/base/mutex.h"
#include "host/capture_source.h"

namespace tarvel {
namespace rux {

// The microphone side of the recognition helper: the recorder thread appends
// every captured byte to g_capture_buffer, from which the helper feeds the
// SDK. Progress goes to the console.

// The PCM of the current session, 16 kHz mono 16-bit little-endian. Readers
// never keep a pointer into it across a release of the mutex: it grows.
extern Mutex g_capture_mutex;
extern std::string g_capture_buffer GUARDED_BY(g_capture_mutex);
// Broadcast after each captured packet has been appended, and when the
// recorder ends.
extern Condition g_capture_cond;
// When set, the recorder ends after the packet at hand (or after a wait in
// which nothing came); the feeder then waits for no more audio.
extern std::atomic<bool> g_stop_recording;
// Set, under g_capture_mutex, when the recorder thread has ended for any
// reason, so that the feeder never waits for a packet that cannot come.
// Cleared with the buffer at the start of a session.
extern bool g_recorder_ended GUARDED_BY(g_capture_mutex);

// Clears the buffer and the stop and end flags for a new session.
void ResetCaptureState();

// The capture loop, run on the recorder thread until the stop flag is seen
// or the input fails.
void recorderThread();
// The entry function of the recorder thread.
void RecorderThreadProc();

// The ALSA capture PCM the recorder opens; "default" until set.
std::string CaptureDeviceName();
void SetCaptureDeviceName(const std::string& name);

using CaptureSourceFactory = std::function<std::unique_ptr<CaptureSource>()>;
// Captures from the sources `factory` makes instead of ALSA (a null source
// is an input that cannot be found); an empty factory goes back to ALSA.
void SetCaptureSourceFactoryForTesting(CaptureSourceFactory factory);

// How long one wait for a packet lasts before the stop flag is looked at.
constexpr int kCapturePollMs = 100;
// The most bytes the recorder counts per run for its report.
constexpr size_t kCaptureCountLimit = 8388608;

}  // namespace rux
}  // namespace tarvel

#endif  // HOST_MICROPHONE_RECORDER_H_
