"""The demo dialogue rules: every sentence of the recogniser's grammar gets
the answer of the rule it was written for, and the recogniser can say every
word of it."""
import itertools
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..", "tools", "demo"))

import dialogue_rules  # noqa: E402
import speech_engine  # noqa: E402

_TOKEN = re.compile(r"\[[^\[\]]*\]|<\w+>|[a-z']+")


def expand(phrasing):
    """Every sentence that a phrasing stands for."""
    if "".join(_TOKEN.findall(phrasing)).replace(" ", "") != phrasing.replace(" ", ""):
        raise ValueError("phrasing outside the notation: %r" % phrasing)
    choices = []
    for token in _TOKEN.findall(phrasing):
        if token.startswith("["):
            choices.append([""] + expand(token[1:-1]))
        elif token.startswith("<"):
            choices.append(list(dialogue_rules.SLOTS[token[1:-1]]))
        else:
            choices.append([token])
    return [" ".join(word for word in combination if word)
            for combination in itertools.product(*choices)]


def sentences(rule):
    return [s for phrasing in rule.phrasings for s in expand(phrasing)]


class GrammarTest(unittest.TestCase):
    def test_every_sentence_of_the_grammar_gets_its_rules_answer(self):
        openers = [rule for rule in dialogue_rules.RULES if rule.opens]
        openings = [""] + [s for rule in openers for s in sentences(rule)]
        for rule in dialogue_rules.RULES:
            for sentence in sentences(rule):
                for opening in ([""] if rule.opens else openings):
                    heard = (opening + " " + sentence).strip()
                    self.assertIs(dialogue_rules.rule_for(heard), rule, heard)

    def test_the_grammar_names_every_rule_and_slot(self):
        text = dialogue_rules.grammar()
        for name in list(dialogue_rules.SLOTS) + [rule.intent for rule in dialogue_rules.RULES]:
            self.assertIn("<%s> = " % name, text)
        self.assertEqual(1, text.count("public <utterance> = "))

    def test_the_recogniser_can_say_every_word_of_the_grammar(self):
        path = os.path.join(speech_engine._MODEL_DIR, "cmudict-en-us.dict")
        with open(path, encoding="utf-8") as dictionary:
            known = {line.split(None, 1)[0] for line in dictionary if line.strip()}
        words = {word for rule in dialogue_rules.RULES
                 for sentence in sentences(rule) for word in sentence.split()}
        self.assertEqual(set(), words - known)
        self.assertEqual(set(), {re.sub(r"\(\d+\)$", "", word)
                                 for word in dialogue_rules.PRONUNCIATIONS} - words)


class AnswerTest(unittest.TestCase):
    def test_readings_from_outside_the_grammar(self):
        cases = [
            ("what is the whether like to do today", "weather", "query_weather"),
            ("hello what time is it", "time", "query_time"),
            ("good night", "chat", "goodbye"),
            ("hi there", "chat", "greeting"),
            ("this is brainy", "chat", "echo"),
            ("play some music", "chat", "echo"),
        ]
        for transcript, domain, intent in cases:
            self.assertEqual((domain, intent), dialogue_rules.answer(transcript)[:2], transcript)

    def test_the_echo_repeats_the_transcript_and_the_forecast_is_fixed(self):
        self.assertEqual("You said: Play some music", dialogue_rules.answer("Play some music")[2])
        self.assertEqual(dialogue_rules.FORECAST, dialogue_rules.answer("will it rain")[2])


class GrammarReadingTest(unittest.TestCase):
    def test_the_grammar_reading_is_taken_on_shared_words_or_strong_evidence_over_the_speech(self):
        # (grammar reading, general reading, coverage, evidence score, taken),
        # as the recogniser measured them on espeak-ng's speech.
        cases = [
            ("thanks", "thanks a lot", 1.09, 8.65, True),
            ("what time is it now", "what time is it out", 1.0, 11.0, True),
            ("what is the temperature in london", "where is the station in london", 1.0, -1.76, False),
            ("will it rain in london tomorrow", "will it work in london tomorrow", 1.0, -2.15, False),
            ("bye", "ah i", 1.15, 21.9, True),
            ("good evening", "look really", 1.03, 38.7, True),
            # "remind me to buy milk": it spans the speech, on weak evidence.
            ("will it rain tonight", "we likely to buy milk", 0.72, 18.4, False),
            # "how do i get to the airport": strong evidence on a third of it.
            ("hello good night", "how do i get the airport", 0.30, 54.0, False),
            ("tell me the time", "start a toddler four to eight eight", 0.43, 37.3, False),
        ]
        for grammar, general, coverage, score, taken in cases:
            shared = speech_engine.agreement(grammar.split(), general.split())
            self.assertEqual(taken, speech_engine.bears_out(grammar, general, shared, coverage, score,
                                                            dialogue_rules.same_answer),
                             (grammar, general))

    def test_without_a_grammar_reading_the_general_one_stands(self):
        self.assertFalse(speech_engine.bears_out("", "play some music", 0.0, None, None,
                                                 dialogue_rules.same_answer))


if __name__ == "__main__":
    unittest.main()
