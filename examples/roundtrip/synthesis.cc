/*
 * Turns a text into PCM by driving the SDK's online synthesis service. Synthesize obtains the
 * service, lets Run do the work and releases it afterwards. Run sets language and speed, starts
 * the service, feeds the text and reads blocks until one comes back without audio, then stops it.
 * Failures travel back as an outcome with a non-zero code and a message.
 */
#include "synthesis.h"

#include <chrono>
#include <vector>

using namespace tarvel::rux;

namespace {

constexpr size_t kReadBlockBytes = 3200;  // 100 ms

// A reply without an error code counts as an internal error, so that a missing answer is not
// mistaken for success.
int ErrorCode(const Parameter& result) {
  return result.HasParam(TARVEL_RUX_ERROR_CODE) ? result.GetParam(TARVEL_RUX_ERROR_CODE).AsInt()
                                                : TARVEL_RUX_ERR_INTERNAL_ERROR;
}

SynthesisOutcome Failure(int code, const std::string& message) {
  SynthesisOutcome outcome;
  outcome.error_code = code;
  outcome.message = message;
  return outcome;
}

SynthesisOutcome Run(Service* tts, const std::string& text, const std::string& language) {
  Parameter settings(TARVEL_RUX_SET_PARAM);
  settings.SetParam(TARVEL_RUX_LANGUAGE, language);
  settings.SetParam(TARVEL_RUX_SPEED, "1.0");
  if (int code = ErrorCode(tts->Invoke(settings))) {
    return Failure(code, "the synthesis service refused the language " + language);
  }
  tts->Invoke(Parameter(TARVEL_RUX_START));
  Parameter feed(TARVEL_RUX_FEED_TEXT);
  feed.SetParam(TARVEL_RUX_TEXT, text);
  auto fed_at = std::chrono::steady_clock::now();
  if (int code = ErrorCode(tts->Invoke(feed))) {
    return Failure(code, "the synthesis service refused the text");
  }

  SynthesisOutcome outcome;
  std::vector<char> block(kReadBlockBytes);
  for (;;) {
    Parameter read(TARVEL_RUX_READ);
    read.SetParam(TARVEL_RUX_AUDIO_BUF, Buf(block.data(), block.size()));
    Parameter result = tts->Invoke(read);
    if (int code = ErrorCode(result)) return Failure(code, "reading synthesised audio failed");
    int size = result.GetParam(TARVEL_RUX_TTS_READ_SIZE).AsInt();
    if (size <= 0) break;
    // The initial -1 marks that no audio has come yet, so the delay is taken once, at the first
    // block with data.
    if (outcome.first_block_ms < 0) {
      outcome.first_block_ms =
          static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - fed_at)
                                .count());
    }
    outcome.pcm.append(block.data(), static_cast<size_t>(size));
  }
  tts->Invoke(Parameter(TARVEL_RUX_STOP));
  // The read loop can end without an error code and without audio, so an empty result is turned
  // into a failure here.
  if (outcome.pcm.empty()) {
    return Failure(TARVEL_RUX_ERR_NETWORK_ERROR,
                   "no audio came back: the synthesis server is down or refused the request "
                   "(see the SDK log)");
  }
  return outcome;
}

}  // namespace

SynthesisOutcome Synthesize(SpeechRux* rux, const std::string& text, const std::string& language) {
  Service* tts = rux->GetService(TARVEL_RUX_ONLINE_TTS);
  if (tts == nullptr) {
    return Failure(TARVEL_RUX_ERR_INTERNAL_ERROR, "the SDK has no online synthesis service");
  }
  SynthesisOutcome outcome = Run(tts, text, language);
  // Run has several early returns; releasing here covers them all.
  rux->ReleaseService(tts);
  return outcome;
}
