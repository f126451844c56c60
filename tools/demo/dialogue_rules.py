"""The demo dialogue server's answers: a small rule table over the final
transcript."""
import time

_GREETINGS = ("hello", "hi", "hey", "good morning", "good afternoon", "good evening")


def answer(transcript):
    """Returns (domain, intent, display text) for a transcript."""
    words = transcript.lower().split()
    text = " ".join(words)
    # "whether" is how a recogniser often hears "weather".
    if any(w in words for w in ("weather", "whether", "forecast", "temperature", "rain", "sunny")):
        return ("weather", "query_weather",
                "Demo forecast: sunny today, between 3 and 12 degrees, light wind.")
    if "time" in words or "clock" in words:
        return ("time", "query_time", "It is %s." % time.strftime("%H:%M"))
    if any(text == g or text.startswith(g + " ") for g in _GREETINGS):
        return ("chat", "greeting", "Hello! Ask me about the weather or the time.")
    return ("chat", "echo", "You said: %s" % transcript)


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
