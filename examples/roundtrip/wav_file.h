#ifndef EXAMPLES_ROUNDTRIP_WAV_FILE_H_
#define EXAMPLES_ROUNDTRIP_WAV_FILE_H_

#include <string>

// 16 kHz, 16-bit, mono PCM in a canonical 44-byte-header WAV file.
bool WriteWav(const std::string& path, const std::string& pcm);
// The PCM of a WAV file of 16 kHz, 16-bit, mono PCM. False for any other
// file, with a one-line reason in `problem` that says what the file holds
// and what is needed.
bool ReadWav(const std::string& path, std::string* pcm, std::string* problem);

#endif  // EXAMPLES_ROUNDTRIP_WAV_FILE_H_
