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


def _decoder(pronunciations, grammar=None):
    """A decoder with the US English acoustic model and its dictionary (plus
    the given pronunciations), searching with the grammar when one is given,
    with the general language model otherwise."""
    from pocketsphinx import Decoder
    config = Decoder.default_config()
    config.set_string("-hmm", os.path.join(_MODEL_DIR, "en-us"))
    config.set_string("-dict", os.path.join(_MODEL_DIR, "cmudict-en-us.dict"))
    config.set_string("-logfn", os.devnull)
    if grammar is None:
        config.set_string("-lm", os.path.join(_MODEL_DIR, "en-us.lm.bin"))
    decoder = Decoder(config)
    for word, phones in pronunciations.items():
        decoder.add_word(word, phones, True)
    if grammar is not None:
        decoder.set_jsgf_string("dialogue", grammar)
        decoder.set_search("dialogue")
    return decoder


class Recognizer:
    """Incremental recognition of one utterance, decoded twice as it arrives:
    with the dialogue grammar and with the general language model. The
    grammar's reading is taken when it scores better; a sentence the grammar
    cannot follow gets the general model's reading."""

    def __init__(self, grammar, pronunciations):
        self._decoders = (_decoder(pronunciations, grammar), _decoder(pronunciations))
        for decoder in self._decoders:
            decoder.start_utt()
        self._ended = False

    def feed(self, pcm):
        for decoder in self._decoders:
            decoder.process_raw(pcm, False, False)

    def partial(self):
        return self._reading()

    def final(self):
        if not self._ended:
            for decoder in self._decoders:
                decoder.end_utt()
            self._ended = True
        return self._reading()

    def _reading(self):
        grammar, general = (decoder.hyp() for decoder in self._decoders)
        if grammar is not None and grammar.hypstr and (
                general is None or grammar.best_score > general.best_score):
            return grammar.hypstr
        return general.hypstr if general is not None else ""
