#ifndef QUENLO6_HOST_SETTINGS_H_
#define QUENLO6_HOST_SETTINGS_H_

#include "quenlo6/export.h"

namespace tarvel {
namespace rux {

// Settings of the host helpers, meant to be set before a helper starts.

// When on (the default), the helpers give the SDK a log file with verbose
// level 4 and the microphone recorder keeps "RecordData.wav".
QUENLO6_EXPORT void SetSdkLogOn(bool on);
// The helpers' base directory. An empty or null path leaves it unchanged.
QUENLO6_EXPORT void SetSdkConfigPath(const char* path);
// The character set of the host's texts and of the console, as iconv names it
// ("UTF-8" by default, e.g. "CP936"). False, and the setting unchanged, for
// an empty name, a name iconv does not know, or a set that does not write
// ASCII text as the same single bytes.
QUENLO6_EXPORT bool SetSdkHostCharset(const char* charset);

}  // namespace rux
}  // namespace tarvel

#endif  // QUENLO6_HOST_SETTINGS_H_
