#ifndef HOST_PCM_PLAYER_H_
#define HOST_PCM_PLAYER_H_

#include <functional>
#include <memory>
#include <string>

#include "host/pcm_device.h"

namespace tarvel {
namespace rux {

// The player of the host helpers: plays a whole file of 16 kHz mono 16-bit
// PCM on the caller's thread and waits for its end; StopPlayback, from any
// other thread, cuts it short. Its messages go to standard error.

// The ALSA playback PCM the player opens; "default" until set.
std::string PlaybackDeviceName();
void SetPlaybackDeviceName(const std::string& name);

using PcmDeviceFactory = std::function<std::unique_ptr<PcmDevice>()>;
// Plays on the devices `factory` makes instead of ALSA; an empty factory
// goes back to ALSA.
void SetPcmDeviceFactoryForTesting(PcmDeviceFactory factory);
// The wait before the first look at the end of playback and between looks
// (500 ms and 100 ms until set).
void SetPlaybackWaitsForTesting(int first_wait_ms, int poll_ms);

// Stops what plays now; nothing when nothing plays.
void StopPlayback();
// 0 when the file was played (or stopped), -1 on failure.
int PlayPcmFile(const std::string& path);

// The whole regular file in one allocation and its size; null when the file
// cannot be read, is no regular file, is empty or is larger than an int can
// count.
std::unique_ptr<char[]> ReadWholeFile(const std::string& path, int* size);
// Whether the playback device opens.
bool IsPlaybackDeviceReady();
inline bool HasWaveOutDevice() { return IsPlaybackDeviceReady(); }
// A playback device opened with `format`, or null.
std::unique_ptr<PcmDevice> OpenWaveOut(const PcmFormat& format);
// Plays `length` bytes and waits until the device has played them or was
// stopped; false when the device did not take them.
bool PlayWaveBuffer(PcmDevice* device, const char* data, int length);
bool CloseWaveOut(PcmDevice* device);
// Whether the playback device opens and reports what it is.
bool QueryWaveOutCaps();
// Whether the file opens for reading.
bool FileCanBeOpened(const std::string& path);

}  // namespace rux
}  // namespace tarvel

#endif  // HOST_PCM_PLAYER_H_
