#ifndef EXAMPLES_ROUNDTRIP_SYNTHESIS_H_
#define EXAMPLES_ROUNDTRIP_SYNTHESIS_H_

#include <quenlo6/quenlo6.h>

#include <string>

struct SynthesisOutcome {
  int error_code = 0;        // an SDK result code; 0 when audio came back
  std::string message;       // what went wrong, for the console
  std::string pcm;           // 16 kHz 16-bit mono
  long first_block_ms = -1;  // from FEED_TEXT to the first READ with audio
};

// Speaks `text` through the SDK's online synthesis service, reading the PCM
// back block by block.
SynthesisOutcome Synthesize(tarvel::rux::SpeechRux* rux, const std::string& text,
                            const std::string& language);

#endif  // EXAMPLES_ROUNDTRIP_SYNTHESIS_H_
