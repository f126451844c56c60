"""Demo recognition-and-dialogue server for the example host.

Speaks the SDK's recognition protocol over WebSocket on 127.0.0.1
(path /websocket/onebox): answers the start message with "server_ready",
decodes the 70-byte Speex frames, recognises them incrementally with
pocketsphinx (with the dialogue rules' grammar, taken when the evidence bears
it out, and with the general English model otherwise), sends partial results while
speech goes on, "silence" when the speaker has stopped, and on the end signal
the final transcript ("speech_end"), then "onebox_header", the gzip JSON
dialogue result and "result_end". Prints "PORT <n>" once it listens."""
import argparse
import array
import asyncio
import concurrent.futures
import functools
import gzip
import json
import math
import sys

import dialogue_rules
import speech_engine
import speex_wb

FRAME_MS = 20
PARTIAL_EVERY_FRAMES = 10
SPEECH_RMS = 300


def rms(pcm):
    samples = array.array("h", pcm)
    return math.sqrt(sum(x * x for x in samples) / len(samples)) if samples else 0.0


def compact(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


# Loading and decoding run off the event loop (pocketsphinx lets go of the
# interpreter lock meanwhile), so that the loop answers the clients' pings all
# along: a client gives up on a server whose pong is two seconds late, and on
# a loaded machine the end of an utterance takes longer than that to decode.
# All of it on one thread, as the decoders share pocketsphinx's log file.
_ENGINE = concurrent.futures.ThreadPoolExecutor(max_workers=1)


def on_engine(function, *args):
    return asyncio.get_running_loop().run_in_executor(_ENGINE, function, *args)


class Recognizers:
    """Hands a fresh recognizer to each session. The next one is built on the
    engine's thread as soon as one is handed out, so that a session does not
    wait for the models to load, not even one that follows another at once;
    building the first also proves at start-up that the grammar loads. Made
    on the server's event loop."""

    def __init__(self):
        self._grammar = dialogue_rules.grammar()
        self._next = asyncio.get_running_loop().create_future()
        self._next.set_result(self._build())

    def _build(self):
        return speech_engine.Recognizer(self._grammar, dialogue_rules.PRONUNCIATIONS,
                                        dialogue_rules.same_answer)

    async def take(self):
        taken = self._next
        self._next = on_engine(self._build)
        return await taken


class Session:
    def __init__(self, start, recognizer):
        self.start = start
        self.decoder = speex_wb.Decoder()
        self.recognizer = recognizer
        self.frames = 0
        self.heard_speech = False
        self.quiet_ms = 0
        self.silence_sent = False
        self.last_partial = ""
        self.end_silence_ms = int(start.get("end_silence") or 600)
        self.start_silence_ms = int(start.get("start_silence") or 5000)

    def feed(self, frame):
        """Feeds one frame; returns the messages it gives rise to."""
        messages = []
        pcm = self.decoder.decode_frame(frame)
        if pcm is None:
            return messages
        self.frames += 1
        self.recognizer.feed(pcm)
        if rms(pcm) >= SPEECH_RMS:
            self.heard_speech = True
            self.quiet_ms = 0
        else:
            self.quiet_ms += FRAME_MS
        if self.start.get("partial_result") != "disable" and self.frames % PARTIAL_EVERY_FRAMES == 0:
            partial = self.recognizer.partial()
            if partial and partial != self.last_partial:
                self.last_partial = partial
                messages.append({"type": "partial_result", "content": partial})
        limit = self.end_silence_ms if self.heard_speech else self.start_silence_ms
        if not self.silence_sent and self.quiet_ms >= limit:
            self.silence_sent = True
            messages.append({"type": "silence"})
        return messages


async def serve_session(recognizers, websocket, path=None):
    path = path or websocket.path
    if not path.startswith("/websocket/onebox"):
        await websocket.close(1008, "unknown service")
        return
    await serve_messages(recognizers, websocket)


async def serve_messages(recognizers, websocket):
    session = None
    async for message in websocket:
        if isinstance(message, bytes):
            if session is not None:
                for reply in await on_engine(session.feed, message):
                    await websocket.send(compact(reply))
            continue
        try:
            signal = json.loads(message).get("signal")
        except (ValueError, AttributeError):
            continue
        if signal == "start":
            session = Session(json.loads(message), await recognizers.take())
            await websocket.send(compact({"type": "server_ready"}))
        elif signal == "cancel":
            break
        elif signal == "end" and session is not None:
            final = await on_engine(session.recognizer.final)
            await websocket.send(compact({"type": "speech_end", "content": final}))
            if final:
                result = dialogue_rules.result(final, session.start.get("msg_id", ""))
                await websocket.send(compact({"type": "onebox_header"}))
                await websocket.send(gzip.compress(compact(result).encode()))
                await websocket.send(compact({"type": "result_end"}))
            session = None


def parse_port():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--port", type=int, default=0)
    return parser.parse_args().port


def import_websockets():
    """Debian's python3-websockets, imported once the arguments are read, so
    that --help works without it."""
    try:
        import websockets
    except ImportError:
        print("MISSING websockets", flush=True)
        sys.exit(3)
    return websockets


def listen(websockets, port):
    """The server on 127.0.0.1:port (0: any free port), to enter with
    `async with` on the event loop that is to run it. Its connections queue
    every message that comes in, so that they go on reading, and answering
    pings, while the audio waits for the decoder."""
    serve = functools.partial(serve_session, Recognizers())
    return websockets.serve(serve, "127.0.0.1", port, max_size=1 << 20, max_queue=None)


async def main(port, websockets):
    async with listen(websockets, port) as server:
        print("PORT", server.sockets[0].getsockname()[1], flush=True)
        await asyncio.Future()


if __name__ == "__main__":
    port = parse_port()
    try:
        asyncio.run(main(port, import_websockets()))
    except KeyboardInterrupt:
        pass
