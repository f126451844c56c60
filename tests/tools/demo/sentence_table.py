"""The demo servers end to end on a table of sentences: each is spoken by the
demo synthesis server, its Speex frames decoded and encoded again as the SDK
does, and streamed to the demo recognition server. A sentence of the dialogue
must come back word for word with its rule's answer; a sentence outside the
dialogue must get the echo, never an answer it did not ask for.

Speech and recognition are deterministic (sox runs without dither), so every
sentence runs twice: the second run shows that the first was no accident."""
import asyncio
import gzip
import http.client
import json
import os
import subprocess
import sys
import unittest
import urllib.parse

DEMO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "demo")
sys.path.insert(0, DEMO)

import speex_wb  # noqa: E402
import websockets  # noqa: E402

RUNS = 2

# (sentence, the intent that answers it): the dialogue's own sentences ...
IN_DOMAIN = [
    ("what is the weather like in beijing today", "query_weather"),
    ("will it rain in london tomorrow", "query_weather"),
    ("what is the weather in paris tomorrow", "query_weather"),
    ("what time is it", "query_time"),
    ("hello", "greeting"),
    ("thank you", "thanks"),
    ("goodbye", "goodbye"),
]
# ... and sentences outside it, which must get the echo.
OUT_OF_DOMAIN = [
    "turn on the kitchen lights",
    "who won the football game",
    "how far is the moon",
    "set an alarm for seven",
    "play some music",
    "open the garage door",
    "what is your name",
    "remind me to buy milk",
    "what is the price of gold today",
]


class DemoServer:
    def __init__(self, script):
        self.process = subprocess.Popen(["/usr/bin/python3", "-u", os.path.join(DEMO, script)],
                                        stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("PORT "):
            self.stop()
            raise RuntimeError("%s did not start: %r" % (script, line))
        self.port = int(line.split()[1])

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        self.process.stdout.close()


def speak(port, text):
    """The demo synthesis server's speech for a text, through Speex as the
    SDK receives it: 16 kHz 16-bit mono PCM."""
    query = urllib.parse.urlencode({"audio_type": "speex-wb-8", "language": "English",
                                    "speed": "1.0", "text": text})
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    try:
        connection.request("GET", "/api/streaming?" + query)
        response = connection.getresponse()
        body = response.read()
        if response.status != 200:
            raise RuntimeError("synthesis failed: %d %r" % (response.status, body))
    finally:
        connection.close()
    decoder = speex_wb.Decoder()
    frames = [body[i:i + speex_wb.FRAME_BYTES] for i in range(0, len(body), speex_wb.FRAME_BYTES)]
    return b"".join(decoder.decode_frame(frame) for frame in frames)


async def recognise(port, pcm):
    """(final transcript, dialogue result) of the demo recognition server
    for the PCM, sent as the SDK sends it, with a second of silence after."""
    uri = "ws://127.0.0.1:%d/websocket/onebox?partner=tarvel" % port
    async with websockets.connect(uri, max_size=1 << 20) as websocket:
        await websocket.send(json.dumps({"signal": "start", "msg_id": "table",
                                         "partial_result": "enable", "end_silence": 600}))
        while json.loads(await asyncio.wait_for(websocket.recv(), 30))["type"] != "server_ready":
            pass
        for frame in speex_wb.Encoder().encode(pcm + b"\0" * 50 * speex_wb.FRAME_PCM_BYTES):
            await websocket.send(frame)
        await websocket.send(json.dumps({"signal": "end"}))
        final, result = None, None
        while True:
            message = await asyncio.wait_for(websocket.recv(), 30)
            if isinstance(message, bytes):
                result = json.loads(gzip.decompress(message))
                continue
            kind = json.loads(message)["type"]
            if kind == "speech_end":
                final = json.loads(message)["content"]
                if not final:
                    return final, None
            elif kind == "result_end":
                return final, result


class SentenceTableTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tts = DemoServer("tts_demo_server.py")
        try:
            cls.asr = DemoServer("onebox_demo_server.py")
        except Exception:
            cls.tts.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.asr.stop()
        cls.tts.stop()

    def hear(self, sentence):
        return asyncio.run(recognise(self.asr.port, speak(self.tts.port, sentence)))

    def test_the_dialogue_sentences_are_heard_word_for_word_and_answered(self):
        for sentence, intent in IN_DOMAIN:
            for run in range(RUNS):
                with self.subTest(sentence=sentence, run=run):
                    heard, result = self.hear(sentence)
                    self.assertEqual(sentence, heard)
                    self.assertEqual(intent, result["intent"])

    def test_sentences_outside_the_dialogue_get_the_echo(self):
        for sentence in OUT_OF_DOMAIN:
            for run in range(RUNS):
                with self.subTest(sentence=sentence, run=run):
                    heard, result = self.hear(sentence)
                    self.assertTrue(heard, "nothing heard")
                    self.assertEqual(("chat", "echo", "You said: " + heard),
                                     (result["domain"], result["intent"], result["displayText"]),
                                     "heard as %r" % heard)


if __name__ == "__main__":
    unittest.main()
