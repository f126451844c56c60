"""The engines behind the demo servers: espeak-ng and sox for speech,
pocketsphinx with its US English model for recognition."""
import difflib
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
    # No dither (-D): the same text gives the same speech, run after run.
    convert = subprocess.run(["sox", "-D", "-t", "wav", "-", "-t", "raw", "-r", str(SAMPLE_RATE),
                              "-c", "1", "-b", "16", "-e", "signed-integer", "-"],
                             input=speak.stdout, check=True, capture_output=True)
    return convert.stdout


def _config():
    from pocketsphinx import Decoder
    config = Decoder.default_config()
    config.set_string("-hmm", os.path.join(_MODEL_DIR, "en-us"))
    config.set_string("-logfn", os.devnull)
    return config


def _decoder(pronunciations, grammar=None):
    """A decoder with the US English acoustic model and its dictionary (plus
    the given pronunciations), searching with the grammar when one is given,
    with the general language model otherwise."""
    from pocketsphinx import Decoder
    config = _config()
    config.set_string("-dict", os.path.join(_MODEL_DIR, "cmudict-en-us.dict"))
    if grammar is None:
        config.set_string("-lm", os.path.join(_MODEL_DIR, "en-us.lm.bin"))
    decoder = Decoder(config)
    for word, phones in pronunciations.items():
        decoder.add_word(word, phones, True)
    if grammar is not None:
        decoder.set_jsgf_string("dialogue", grammar)
        decoder.set_search("dialogue")
    return decoder


def _phone_loop():
    """A decoder of free phone sequences: the best that any words could
    score on the audio, against which the grammar's fit is weighed."""
    from pocketsphinx import Decoder
    config = _config()
    config.set_string("-allphone", os.path.join(_MODEL_DIR, "en-us-phone.lm.bin"))
    config.set_boolean("-allphone_ci", True)  # fast enough to keep up with speech
    config.set_float("-beam", 1e-20)
    config.set_float("-pbeam", 1e-20)
    return Decoder(config)


# The grammar's reading is taken when the general model heard at least this
# share of its words, in order, and the words they differ in do not change
# the answer ("where is the station in london" shares most words with "what
# is the temperature in london", but not the one that asks for a forecast) ...
AGREEMENT = 0.6
# ... or when its words span at least COVERAGE of the speech the phone loop
# found (a sentence outside the grammar is often forced into a short grammar
# sentence, the rest taken as silence: "how do i get to the airport" as "hello
# good night") and its evidence reaches EVIDENCE: per frame of its words, its
# lead over the phone loop (below 0 when it fits worse) plus GENERAL_WEIGHT
# times its lead over the general model. Chosen on espeak-ng's speech of half
# of a set of sentences from both sides and checked on the other half: the
# grammar's own sentences that the general model mishears reach about 22 and
# more, most sentences outside it that it forces into one of its own stay below.
GENERAL_WEIGHT = 0.75
COVERAGE = 0.6
EVIDENCE = 21.0


def _speech_frames(hypothesis_segments, is_speech):
    return sum(seg.end_frame - seg.start_frame + 1 for seg in hypothesis_segments
               if is_speech(seg.word))


def _is_word(word):
    return word[:1] not in ("<", "[", "+", "(")


def agreement(grammar_words, general_words):
    """The share of the grammar reading's words that the general reading has,
    in the same order."""
    if not grammar_words:
        return 0.0
    matcher = difflib.SequenceMatcher(None, grammar_words, general_words, autojunk=False)
    return sum(block.size for block in matcher.get_matching_blocks()) / len(grammar_words)


class Recognizer:
    """Incremental recognition of one utterance, decoded three times as it
    arrives: with the dialogue grammar, with the general language model and
    with a free phone loop. The grammar always finds one of its sentences,
    even for speech far from all of them, so its reading is taken only when
    the evidence bears it out: the general model heard most of its words
    and none that changes the answer, or its words span most of the speech
    and fit it nearly as well as the phone loop and clearly better than the
    general model. Otherwise the general model's reading stands."""

    def __init__(self, grammar, pronunciations, same_answer):
        """same_answer(a, b) tells whether two readings get one answer."""
        self._same_answer = same_answer
        self._grammar = _decoder(pronunciations, grammar)
        self._general = _decoder(pronunciations)
        self._phones = _phone_loop()
        self._decoders = (self._grammar, self._general, self._phones)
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

    def evidence(self):
        """(grammar reading, general reading, agreement, coverage, evidence
        score); coverage, the share of the phone loop's speech that the
        grammar's words span, and the score are None without a grammar
        reading."""
        grammar, general, phones = (decoder.hyp() for decoder in self._decoders)
        general_text = general.hypstr if general is not None else ""
        if grammar is None or not grammar.hypstr:
            return "", general_text, 0.0, None, None
        shared = agreement(grammar.hypstr.split(), general_text.split())
        frames = max(1, _speech_frames(self._grammar.seg(), _is_word))
        speech = max(1, _speech_frames(self._phones.seg(), lambda phone: phone != "SIL"))
        score = grammar.best_score
        lead_over_phones = score - (phones.best_score if phones is not None else score)
        lead_over_general = score - (general.best_score if general is not None else score)
        return (grammar.hypstr, general_text, shared, frames / speech,
                (lead_over_phones + GENERAL_WEIGHT * lead_over_general) / frames)

    def _reading(self):
        grammar, general, shared, coverage, score = self.evidence()
        taken = bears_out(grammar, general, shared, coverage, score, self._same_answer)
        return grammar if taken else general


def bears_out(grammar, general, shared, coverage, score, same_answer):
    """Whether the evidence bears out the grammar's reading over the general
    model's (the arguments as Recognizer.evidence gives them)."""
    if score is None:
        return False
    return ((coverage >= COVERAGE and score >= EVIDENCE)
            or (shared >= AGREEMENT and same_answer(grammar, general)))
