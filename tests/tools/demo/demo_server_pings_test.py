"""The demo recognition server answers the client's pings while it decodes
and while audio waits for the decoder: the SDK gives up on a server whose
pong is two seconds late, and on a loaded machine decoding falls behind by
more than that."""
import asyncio
import json
import os
import queue
import sys
import threading
import time
import unittest
from unittest import mock

DEMO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "demo")
sys.path.insert(0, DEMO)

import onebox_demo_server  # noqa: E402
import speech_engine  # noqa: E402
import websockets  # noqa: E402

# Far beyond the time the SDK waits for a pong, and far beyond what a pong
# takes from a server that keeps answering.
DECODE_S = 4
PONG_DEADLINE_S = 1
FRAMES = 100


class DemoServerThread:
    """The recognition server on an event loop of its own thread."""

    def __init__(self):
        self._port = queue.Queue()
        self._stop = threading.Event()
        self._thread = threading.Thread(target=lambda: asyncio.run(self._main()))

    def __enter__(self):
        self._thread.start()
        return self._port.get(timeout=60)

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join(60)

    async def _main(self):
        async with onebox_demo_server.listen(websockets, 0) as server:
            self._port.put(server.sockets[0].getsockname()[1])
            await asyncio.to_thread(self._stop.wait)


class DemoServerPingsTest(unittest.TestCase):
    def test_a_slow_final_decode_leaves_pings_answered(self):
        decoding = threading.Event()
        final = speech_engine.Recognizer.final

        def slow_final(recognizer):
            decoding.set()
            time.sleep(DECODE_S)
            return final(recognizer)

        async def session(port):
            uri = "ws://127.0.0.1:%d/websocket/onebox" % port
            async with websockets.connect(uri, ping_interval=None) as ws:
                await ws.send(json.dumps({"signal": "start"}))
                self.assertEqual("server_ready", json.loads(await ws.recv())["type"])
                await ws.send(json.dumps({"signal": "end"}))
                self.assertTrue(await asyncio.to_thread(decoding.wait, 60))
                try:
                    await asyncio.wait_for(await ws.ping(), PONG_DEADLINE_S)
                except asyncio.TimeoutError:
                    self.fail("no pong while the server decodes")
                self.assertEqual("speech_end", json.loads(await ws.recv())["type"])

        with mock.patch.object(speech_engine.Recognizer, "final", slow_final):
            with DemoServerThread() as port:
                asyncio.run(session(port))

    def test_audio_that_waits_for_the_decoder_leaves_pings_answered(self):
        # The decoder is held at the first frame while far more frames come
        # than a connection queues by default: a server that stops reading
        # when its queue is full leaves the ping behind them unread.
        release = threading.Event()

        def held_feed(session, frame):
            release.wait(60)
            return []

        async def session(port):
            uri = "ws://127.0.0.1:%d/websocket/onebox" % port
            async with websockets.connect(uri, ping_interval=None) as ws:
                await ws.send(json.dumps({"signal": "start"}))
                self.assertEqual("server_ready", json.loads(await ws.recv())["type"])
                for _ in range(FRAMES):
                    await ws.send(bytes(70))
                try:
                    await asyncio.wait_for(await ws.ping(), PONG_DEADLINE_S)
                except asyncio.TimeoutError:
                    self.fail("no pong while the server has audio to decode")
                finally:
                    release.set()

        with mock.patch.object(onebox_demo_server.Session, "feed", held_feed):
            with DemoServerThread() as port:
                asyncio.run(session(port))

if __name__ == "__main__":
    unittest.main()
