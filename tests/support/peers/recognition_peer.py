"""Scripted recognition-and-dialogue server for the recognizer's tests.

Accepts WebSocket connections on 127.0.0.1 and plays a script per
connection. The script (JSON, first argument) is an object, or a list of
objects used for the connections in turn (the last one repeats):
  "ready": false       never answer the start message with "server_ready"
  "on_start": [...]    actions after "server_ready"
  "on_frame": {"<n>": [...]}  actions once the n-th audio frame has come
  "on_end": [...]      actions on the end signal
  "on_cancel": [...]   actions on the cancel signal
Actions: {"send": value} (compact JSON text), {"text": "..."} (raw text),
{"result": value} ("onebox_header", the gzip JSON, "result_end"),
{"gzip": value} (the gzip JSON alone), {"bytes_hex": "..."} (a binary
message), {"stamped_partials": n, "every_ms": m} (n partial results m ms apart
whose content is the CLOCK_MONOTONIC ns of their sending), {"sleep_ms": n}, {"stall_ms": n} (freezes the whole server: no
reads, no pongs), {"close": true} (closing handshake), {"drop": true}
(TCP reset).

Prints "PORT <n>" once it listens, then per connection "PATH <path>",
"HOST <host header>", "START <start message>", "TEXT <other text message>",
and when it ends "CLOSED <frames> <distinct frame sizes, comma-separated>"
followed by "PCM <base64 of the decoded audio>". With "--frame-times" every
frame also gives "FRAME <n> <CLOCK_MONOTONIC ns>"; with "--no-decode" the audio
is only counted (and "PCM" stays empty), for loads of many sessions. With
"--tcp-sink" a second port, announced as "TCP_PORT <n>" after "PORT", reads
and drops raw bytes (the plain-socket floor of a send)."""
import asyncio
import base64
import gzip
import json
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "..", "..", "tools", "demo"))

try:
    import websockets
except ImportError:
    print("MISSING websockets", flush=True)
    sys.exit(3)

import speex_wb


def compact(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False, sort_keys=True)


def say(*parts):
    print(*parts, flush=True)


class Peer:
    def __init__(self, scripts, frame_times, decode):
        self.scripts = scripts if isinstance(scripts, list) else [scripts]
        self.frame_times = frame_times
        self.decode = decode
        self.connections = 0

    def script_for_next(self):
        index = min(self.connections, len(self.scripts) - 1)
        self.connections += 1
        return self.scripts[index]

    @staticmethod
    async def stamped_partials(websocket, action):
        try:
            for _ in range(action["stamped_partials"]):
                await websocket.send(compact({"type": "partial_result",
                                              "content": str(time.monotonic_ns())}))
                await asyncio.sleep(action.get("every_ms", 10) / 1000)
        except websockets.ConnectionClosed:
            pass

    async def act(self, websocket, actions):
        """Runs actions; False once the connection has been ended."""
        for action in actions or []:
            if "send" in action:
                await websocket.send(compact(action["send"]))
            elif "text" in action:
                await websocket.send(action["text"])
            elif "result" in action:
                await websocket.send(compact({"type": "onebox_header"}))
                await websocket.send(gzip.compress(compact(action["result"]).encode()))
                await websocket.send(compact({"type": "result_end"}))
            elif "gzip" in action:
                await websocket.send(gzip.compress(compact(action["gzip"]).encode()))
            elif "stamped_partials" in action:
                # Beside the reading of the audio, not in front of it.
                asyncio.ensure_future(self.stamped_partials(websocket, action))
            elif "bytes_hex" in action:
                await websocket.send(bytes.fromhex(action["bytes_hex"]))
            elif "sleep_ms" in action:
                await asyncio.sleep(action["sleep_ms"] / 1000)
            elif "stall_ms" in action:
                time.sleep(action["stall_ms"] / 1000)
            elif action.get("close"):
                await websocket.close()
                return False
            elif action.get("drop"):
                websocket.transport.abort()
                return False
        return True

    async def serve(self, websocket, path=None):
        script = self.script_for_next()
        say("PATH", path or websocket.path)
        say("HOST", websocket.request_headers.get("Host", ""))
        decoder = speex_wb.Decoder()
        frames = 0
        sizes = set()
        pcm = bytearray()
        try:
            async for message in websocket:
                if isinstance(message, bytes):
                    frames += 1
                    if self.frame_times:
                        say("FRAME", frames, time.monotonic_ns())
                    sizes.add(len(message))
                    decoded = decoder.decode_frame(message) if self.decode else None
                    if decoded is not None:
                        pcm.extend(decoded)
                    actions = script.get("on_frame", {}).get(str(frames))
                    if actions and not await self.act(websocket, actions):
                        break
                    continue
                try:
                    signal = json.loads(message).get("signal")
                except (ValueError, AttributeError):
                    signal = None
                if signal == "start":
                    say("START", message)
                    if script.get("ready", True):
                        await websocket.send(compact({"type": "server_ready"}))
                        if not await self.act(websocket, script.get("on_start")):
                            break
                    continue
                say("TEXT", message)
                if signal in ("end", "cancel"):
                    if not await self.act(websocket, script.get("on_" + signal)):
                        break
        except websockets.ConnectionClosed:
            pass
        say("CLOSED", frames, ",".join(str(size) for size in sorted(sizes)))
        say("PCM", base64.b64encode(bytes(pcm)).decode())


async def drain(reader, writer):
    while await reader.read(65536):
        pass
    writer.close()


async def main():
    args = sys.argv[1:]
    frame_times = "--frame-times" in args
    scripts = [a for a in args if not a.startswith("--")]
    peer = Peer(json.loads(scripts[0]) if scripts else {}, frame_times,
                "--no-decode" not in args)
    async with websockets.serve(peer.serve, "127.0.0.1", 0, max_size=1 << 22,
                                ping_interval=None) as server:
        say("PORT", server.sockets[0].getsockname()[1])
        if "--tcp-sink" in args:
            sink = await asyncio.start_server(drain, "127.0.0.1", 0)
            say("TCP_PORT", sink.sockets[0].getsockname()[1])
        await asyncio.Future()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
