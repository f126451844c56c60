#ifndef HOST_ALSA_HW_PARAMS_H_
#define HOST_ALSA_HW_PARAMS_H_

#include <alsa/asoundlib.h>

#include "host/pcm_device.h"

namespace tarvel {
namespace rux {

// Sets an opened PCM to interleaved 16-bit little-endian `format` at its exact
// rate, asking for the buffer and period lengths given (the PCM may choose
// others). Gives the period it chose in `period_frames` (at least 1); false
// when the PCM refuses the format.
bool SetAlsaHardwareParams(snd_pcm_t* pcm, const PcmFormat& format, unsigned buffer_microseconds,
                           unsigned period_microseconds, snd_pcm_uframes_t* period_frames);

}  // namespace rux
}  // namespace tarvel

#endif  // HOST_ALSA_HW_PARAMS_H_
