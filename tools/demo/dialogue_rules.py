"""The demo dialogue server's rules: what it answers, and the grammar its
recogniser listens with. Both come from the one table below, so every
sentence the grammar admits is answered by the rule it was written for."""
import collections
import time

# The values of the <name> slots of the phrasings.
SLOTS = {
    "city": ("beijing", "shanghai", "hong kong", "london", "paris", "berlin", "moscow",
             "new york", "tokyo", "sydney"),
    "day": ("today", "tomorrow", "tonight", "this weekend"),
}

# Pronunciations of grammar words that the recogniser's dictionary lacks,
# as speakers (espeak-ng among them) say them; "(2)" marks a second one.
PRONUNCIATIONS = {
    "beijing(2)": "B EY JH IH NG",
}

# cues: words or phrases any of which, as whole words of a transcript, picks
#   the rule; a recogniser's reading from outside the grammar is matched the
#   same way.
# phrasings: the sentences the rule is written for, in the grammar's notation:
#   plain lower-case words, [optional words] and <slot>.
# opens: the rule's sentences may also open a sentence of another rule
#   ("hello what time is it"), which that other rule then answers.
Rule = collections.namedtuple("Rule", "domain intent cues phrasings answer opens")

FORECAST = "Demo forecast: sunny today, between 3 and 12 degrees, light wind."

# In order of precedence: the first rule with a cue in the transcript answers,
# so the opening rules come last.
RULES = (
    Rule("weather", "query_weather",
         # "whether" is how a recogniser often hears "weather".
         cues=("weather", "whether", "forecast", "temperature", "rain", "sunny"),
         phrasings=("what is the weather [like] [in <city>] [<day>]",
                    "how is the weather [in <city>] [<day>]",
                    "will it rain [in <city>] [<day>]",
                    "is it sunny [in <city>] [<day>]",
                    "what is the forecast [for <city>] [<day>]",
                    "what is the temperature [in <city>] [<day>]"),
         answer=lambda: FORECAST, opens=False),
    Rule("time", "query_time",
         cues=("time", "clock"),
         phrasings=("what time is it [now]", "what is the time [now]", "tell me the time"),
         answer=lambda: "It is %s." % time.strftime("%H:%M"), opens=False),
    Rule("chat", "thanks",
         cues=("thank you", "thanks"),
         phrasings=("thank you [very much]", "thanks"),
         answer=lambda: "You are welcome.", opens=False),
    Rule("chat", "goodbye",
         cues=("goodbye", "bye", "good night"),
         phrasings=("goodbye", "bye", "good night"),
         answer=lambda: "Goodbye!", opens=False),
    Rule("chat", "greeting",
         cues=("hello", "hi", "hey", "good morning", "good afternoon", "good evening"),
         phrasings=("hello", "hi", "hey", "good morning", "good afternoon", "good evening"),
         answer=lambda: "Hello! Ask me about the weather or the time.", opens=True),
)


def _has_cue(padded_text, rule):
    return any(" %s " % cue in padded_text for cue in rule.cues)


def rule_for(transcript):
    """The rule that answers a transcript; None for the chat echo."""
    padded = " %s " % " ".join(transcript.lower().split())
    return next((rule for rule in RULES if _has_cue(padded, rule)), None)


def same_answer(transcript, other):
    """Whether two transcripts are answered by the same rule (or both echoed)."""
    return rule_for(transcript) is rule_for(other)


def answer(transcript):
    """Returns (domain, intent, display text) for a transcript."""
    rule = rule_for(transcript)
    if rule is None:
        return ("chat", "echo", "You said: %s" % transcript)
    return (rule.domain, rule.intent, rule.answer())


def grammar():
    """The JSGF grammar of the sentences the rules are written for: one
    rule's sentence, optionally opened by a sentence of an opening rule, or
    an opening sentence alone."""
    lines = ["#JSGF V1.0;", "grammar dialogue;"]
    lines += ["<%s> = %s;" % (name, " | ".join(values)) for name, values in SLOTS.items()]
    lines += ["<%s> = %s;" % (rule.intent, " | ".join(rule.phrasings)) for rule in RULES]
    openers = " | ".join("<%s>" % rule.intent for rule in RULES if rule.opens)
    bodies = " | ".join("<%s>" % rule.intent for rule in RULES if not rule.opens)
    lines.append("public <utterance> = [%s] (%s) | %s;" % (openers, bodies, openers))
    return "\n".join(lines) + "\n"


def result(transcript, message_id):
    domain, intent, display = answer(transcript)
    return {
        "status": "success",
        "domain": domain,
        "intent": intent,
        "query": transcript,
        "messageId": message_id,
        "queryTime": int(time.time() * 1000),
        "displayText": display,
    }
