"""The engines behind the demo servers: espeak-ng and sox for speech,
pocketsphinx with its US English model for recognition."""
import os
import subprocess

SAMPLE_RATE = 16000
_MODEL_DIR = "/usr/share/pocketsphinx/model/en-us"

# espeak-ng voices for the synthesis languages of the protocol.
_VOICES = {"English": "en-us", "Mandarin": "cmn", "Cantonese": "yue", "unknown": "en-us"}


def synthesize(text, language="English", speed=1.0):
    """Speaks a text; returns 16 kHz mono 16-bit little-endian PCM."""
    voice = _VOICES.get(language, "en-us")
    words_per_minute = str(max(80, min(450, int(175 * speed))))
    speak = subprocess.run(["espeak-ng", "-v", voice, "-s", words_per_minute, "--stdout", text],
                           check=True, capture_output=True)
    convert = subprocess.run(["sox", "-t", "wav", "-", "-t", "raw", "-r", str(SAMPLE_RATE),
                              "-c", "1", "-b", "16", "-e", "signed-integer", "-"],
                             input=speak.stdout, check=True, capture_output=True)
    return convert.stdout


class Recognizer:
    """Incremental recognition of one utterance."""

    def __init__(self):
        from pocketsphinx import Decoder
        config = Decoder.default_config()
        config.set_string("-hmm", os.path.join(_MODEL_DIR, "en-us"))
        config.set_string("-lm", os.path.join(_MODEL_DIR, "en-us.lm.bin"))
        config.set_string("-dict", os.path.join(_MODEL_DIR, "cmudict-en-us.dict"))
        config.set_string("-logfn", os.devnull)
        self._decoder = Decoder(config)
        self._decoder.start_utt()
        self._ended = False

    def feed(self, pcm):
        self._decoder.process_raw(pcm, False, False)

    def partial(self):
        hyp = self._decoder.hyp()
        return hyp.hypstr if hyp else ""

    def final(self):
        if not self._ended:
            self._decoder.end_utt()
            self._ended = True
        return self.partial()
