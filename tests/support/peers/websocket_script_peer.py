"""Scripted WebSocket server for tests, on Debian's python3-websockets.

Usage: websocket_script_peer.py '<json script>'

Listens on 127.0.0.1 (a free port, announced as "PORT <n>"), and for every
connection prints what it saw, one line each:
  REQUEST {"path": ..., "headers": {...}, "remote": [ip, port]}
  RECV text|binary <length> <md5 hex>   for every message received
  PONG <payload hex>                    when a ping of ours was answered
  CLOSED <code>                         when the connection ended
The script (a JSON object, every member optional):
  "status": n          refuse the upgrade with this HTTP status
  "on_connect": [...]  actions run once the connection is open
  "replies": [{"contains": text, "actions": [...]}]
                       actions run for each text message holding `text`
                       (the first rule that matches; "" matches all)
  "echo": true         echo every message back (default when no replies)
  "echo_fragments": n  echo as a message of n frames
  "close_after": n     close (code 1000) after n messages received
  "abort_after": n     drop the TCP connection after n messages received
  "quiet": true        print no RECV lines
  "tcp_echo": true     also echo raw bytes on a second port, announced after
                       the PORT line as "TCP_PORT <n>" (a plain-socket floor
                       for latency measurements)
Actions: {"text": s}, {"binary": n} (n bytes i % 251), {"text_size": n},
  {"fragments": [s, ...]}, {"ping": s}, {"close": code}, {"abort": true},
  {"sleep": seconds}.
"""
import asyncio
import hashlib
import http
import json
import socket
import sys

try:
    import websockets
except ImportError:
    print("MISSING websockets", flush=True)
    sys.exit(3)

SCRIPT = json.loads(sys.argv[1]) if len(sys.argv) > 1 else {}


def emit(*fields):
    print(*fields, flush=True)


def pattern(n):
    return bytes(i % 251 for i in range(n))


async def run_actions(ws, actions):
    for action in actions:
        if "text" in action:
            await ws.send(action["text"])
        elif "text_size" in action:
            await ws.send("x" * action["text_size"])
        elif "binary" in action:
            await ws.send(pattern(action["binary"]))
        elif "fragments" in action:
            await ws.send(iter(action["fragments"]))
        elif "ping" in action:
            payload = action["ping"].encode()
            waiter = await ws.ping(payload)
            asyncio.ensure_future(report_pong(waiter, payload))
        elif "close" in action:
            await ws.close(code=action["close"])
            return False
        elif "abort" in action:
            ws.transport.abort()
            return False
        elif "sleep" in action:
            await asyncio.sleep(action["sleep"])
    return True


async def report_pong(waiter, payload):
    try:
        await waiter
        emit("PONG", payload.hex())
    except Exception:
        pass


async def echo(ws, message):
    count = SCRIPT.get("echo_fragments", 0)
    if count > 1 and len(message) >= count:
        step = len(message) // count
        parts = [message[i * step:(i + 1) * step] for i in range(count - 1)]
        parts.append(message[(count - 1) * step:])
        await ws.send(iter(parts))
    else:
        await ws.send(message)


async def handler(ws, path=None):
    headers = {name: value for name, value in ws.request_headers.raw_items()}
    emit("REQUEST", json.dumps({"path": ws.path, "headers": headers,
                                "remote": list(ws.remote_address[:2])}))
    try:
        if not await run_actions(ws, SCRIPT.get("on_connect", [])):
            return
        received = 0
        async for message in ws:
            received += 1
            data = message.encode() if isinstance(message, str) else message
            kind = "text" if isinstance(message, str) else "binary"
            if not SCRIPT.get("quiet"):
                emit("RECV", kind, len(data), hashlib.md5(data).hexdigest())
            if SCRIPT.get("abort_after") == received:
                ws.transport.abort()
                return
            if SCRIPT.get("close_after") == received:
                await ws.close()
                return
            rules = SCRIPT.get("replies")
            if rules is None:
                if SCRIPT.get("echo", True):
                    await echo(ws, message)
                continue
            for rule in rules:
                if isinstance(message, str) and rule.get("contains", "") in message:
                    if not await run_actions(ws, rule.get("actions", [])):
                        return
                    break
    except websockets.ConnectionClosed:
        pass
    finally:
        emit("CLOSED", ws.close_code)


async def process_request(path, request_headers):
    status = SCRIPT.get("status")
    if status:
        return http.HTTPStatus(status), [("Content-Type", "text/plain")], b"refused\n"
    return None


class TcpEcho(asyncio.Protocol):
    def connection_made(self, transport):
        self.transport = transport
        sock = transport.get_extra_info("socket")
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def data_received(self, data):
        self.transport.write(data)


async def main():
    server = await websockets.serve(
        handler, "127.0.0.1", 0, process_request=process_request,
        max_size=None, ping_interval=None, compression=None)
    emit("PORT", server.sockets[0].getsockname()[1])
    if SCRIPT.get("tcp_echo"):
        loop = asyncio.get_running_loop()
        tcp = await loop.create_server(TcpEcho, "127.0.0.1", 0)
        emit("TCP_PORT", tcp.sockets[0].getsockname()[1])
    await asyncio.Future()


asyncio.run(main())
