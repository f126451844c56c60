#ifndef EXAMPLES_ROUNDTRIP_WAV_FILE_H_
#define EXAMPLES_ROUNDTRIP_WAV_FILE_H_

#include <string>

// 16 kHz, 16-bit, mono PCM in a canonical 44-byte-header WAV file.
bool WriteWav(const std::string& path, const std::string& pcm);
// The PCM of such a file; false when the file is not one.
bool ReadWav(const std::string& path, std::string* pcm);

#endif  // EXAMPLES_ROUNDTRIP_WAV_FILE_H_
