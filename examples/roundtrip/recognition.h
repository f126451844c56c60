#ifndef EXAMPLES_ROUNDTRIP_RECOGNITION_H_
#define EXAMPLES_ROUNDTRIP_RECOGNITION_H_

#include <quenlo6/quenlo6.h>

#include <string>

struct RecognitionOutcome {
  int error_code = 0;  // an SDK result code; 0 when a dialogue result came
  std::string message;
  std::string final_transcript;
  std::string result_json;          // the dialogue result as the server sent it
  long final_after_speech_ms = -1;  // from the last fed audio of the file
  long result_after_speech_ms = -1;
};

// Streams 16 kHz 16-bit mono PCM through the SDK's recognition service in
// 20 ms blocks at real-time pace, printing every callback as it arrives, and
// waits for the dialogue result or an error.
RecognitionOutcome Recognize(tarvel::rux::SpeechRux* rux, const std::string& pcm);

#endif  // EXAMPLES_ROUNDTRIP_RECOGNITION_H_
