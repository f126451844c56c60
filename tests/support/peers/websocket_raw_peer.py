"""Raw TCP peer that speaks just enough WebSocket to send what a real server
library will not: masked server frames, unknown opcodes, frames split over
several writes, silence after the upgrade, a frame in the 101 reply's segment,
odd upgrade replies, floods.

Usage: websocket_raw_peer.py <mode>

Announces "PORT <n>", then for each connection prints
  REQUEST <request line>, HEADER <line> for each header line,
  FRAME opcode=<n> fin=<0|1> masked=<0|1> header=<bytes> length=<n> md5=<hex>
  for every frame the client sends after the upgrade, and CLOSED when the
  client closes its side. Modes:
  backlog_full   accept nothing, with the listen queue full, so that a
                 connect hangs until the client gives up
  no_reply       never answer the upgrade request
  bad_accept     answer 101 with a wrong Sec-WebSocket-Accept
  no_accept      answer 101 without Sec-WebSocket-Accept
  long_status    answer 300 bytes without a line end
  silent         complete the upgrade, then send nothing (no pongs either)
  masked         send a masked text frame "masked hello"
  unknown_opcode send a frame of opcode 3, then a text frame "after"
  split          send a text frame of 300 bytes in 5 pieces, 30 ms apart
  same_segment   send the 101 reply and a text frame "early" in one write
  oversize       send a binary frame header declaring 16 MiB + 1 bytes
  huge_length    send a binary frame header declaring 2^63 + 5 bytes
  oversize_message
                 send a text message of two 9 MiB frames
  ping           send a ping with the payload "keep me"
  trickle_101    send the 101 reply one byte every 50 ms, after printing
                 TRICKLING
  status:<s>     answer "HTTP/1.1 <s> Switching Protocols" with a correct
                 Sec-WebSocket-Accept
  long_header:<n>:<first|last>
                 add a header line of n characters (before its CR LF) ahead
                 of Sec-WebSocket-Accept (first) or as the last header (last)
  header_lines:<n>
                 answer with n header lines in all, fillers ahead of
                 Sec-WebSocket-Accept
  endless_header answer 101, then stream header lines without end, as fast
                 as the client takes them; print STREAMING once the first
                 lines are on their way
  deaf           never read; send an unsolicited pong every 0.3 s, so that
                 the client's keep-alive holds
  ping_flood[:<n>]
                 never read; send pings with 125-byte payloads as fast as the
                 client takes them, with an unsolicited pong every 0.3 s;
                 print FLOODED after n MiB (64 when not given), then send only
                 the pongs
  ping_count[:<n>]
                 like ping_flood, with a receive buffer of 64 KiB; after n MiB
                 print FLOODED, read, and print PONGS <count> for the pongs
                 that came before the client's first text frame
  flood[:<n>]    send binary frames of 64 KiB as fast as the client takes
                 them, with an unsolicited pong every 0.3 s, while recording
                 the client's frames; print FLOODED after n MiB (64 when not
                 given), then send only the pongs
"""
import base64
import hashlib
import os
import socket
import struct
import sys
import threading
import time

GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
MODE_ARGS = (sys.argv[1] if len(sys.argv) > 1 else "silent").split(":")
MODE = MODE_ARGS[0]
PONG_EVERY_S = 0.3
FLOOD_BYTES = (int(MODE_ARGS[1]) if MODE in ("flood", "ping_flood", "ping_count")
               and len(MODE_ARGS) > 1 else 64) << 20


PRINT_LOCK = threading.Lock()


def emit(*fields):
    # One write per line under a lock: the threads of a connection print too.
    with PRINT_LOCK:
        sys.stdout.write(" ".join(str(field) for field in fields) + "\n")
        sys.stdout.flush()


def frame(opcode, payload, mask=False, fin=True, declared=None):
    length = len(payload) if declared is None else declared
    head = bytes([(0x80 if fin else 0) | opcode])
    bit = 0x80 if mask else 0
    if length < 126:
        head += bytes([bit | length])
    elif length < 65536:
        head += bytes([bit | 126]) + struct.pack(">H", length)
    else:
        head += bytes([bit | 127]) + struct.pack(">Q", length)
    if mask:
        key = os.urandom(4)
        payload = bytes(b ^ key[i % 4] for i, b in enumerate(payload))
        head += key
    return head + payload


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk:
            return None, b""
        data += chunk
    head, rest = data.split(b"\r\n\r\n", 1)
    lines = head.decode("latin-1").split("\r\n")
    emit("REQUEST", lines[0])
    key = ""
    for line in lines[1:]:
        emit("HEADER", line)
        name, _, value = line.partition(":")
        if name.strip().lower() == "sec-websocket-key":
            key = value.strip()
    return key, rest


def reply(key, accept=None, with_accept=True, status="101", first="", last=""):
    if accept is None:
        accept = base64.b64encode(hashlib.sha1((key + GUID).encode()).digest()).decode()
    text = "HTTP/1.1 " + status + " Switching Protocols\r\n"
    text += "Upgrade: websocket\r\nConnection: Upgrade\r\n" + first
    if with_accept:
        text += "Sec-WebSocket-Accept: " + accept + "\r\n"
    return (text + last + "\r\n").encode()


def long_header_reply(key):
    size, place = int(MODE_ARGS[1]), MODE_ARGS[2]
    line = ("X-Pad: " + "p" * size)[:size] + "\r\n"
    return reply(key, first=line) if place == "first" else reply(key, last=line)


def header_lines_reply(key):
    fillers = "".join("X-Filler-%d: f\r\n" % i for i in range(int(MODE_ARGS[1]) - 3))
    return reply(key, first=fillers)


def stream_endless_header(conn):
    lines = "".join("X-Endless-%d: %s\r\n" % (i, "e" * 40) for i in range(64)).encode()
    try:
        conn.sendall(b"HTTP/1.1 101 Switching Protocols\r\n" + lines)
        emit("STREAMING")
        while True:
            conn.sendall(lines)
    except OSError:
        emit("CLOSED")


def keep_alive_forever(conn):
    """Sends an unsolicited pong every PONG_EVERY_S until the client goes
    away."""
    try:
        while True:
            time.sleep(PONG_EVERY_S)
            conn.sendall(frame(10, b""))
    except OSError:
        pass


def send_flood(conn, batch):
    """Sends `batch` again and again, a pong ahead of it every PONG_EVERY_S,
    until FLOOD_BYTES have gone; then prints FLOODED. False when the client
    went away first."""
    try:
        sent = 0
        last_pong = 0.0
        while sent < FLOOD_BYTES:
            now = time.monotonic()
            if now - last_pong >= PONG_EVERY_S:
                conn.sendall(frame(10, b""))
                last_pong = now
            conn.sendall(batch)
            sent += len(batch)
    except OSError:
        return False
    emit("FLOODED")
    return True


def flood(conn, batch):
    """Floods, then keeps the link."""
    if send_flood(conn, batch):
        keep_alive_forever(conn)


def unmask(payload, key):
    # One XOR of big integers: byte by byte, a message of megabytes would take
    # the peer seconds.
    keys = (key * (len(payload) // 4 + 1))[:len(payload)]
    return (int.from_bytes(payload, "big") ^ int.from_bytes(keys, "big")).to_bytes(
        len(payload), "big")


def read_frames(conn, data):
    """Yields (opcode, fin, masked, header size, payload) for each frame the
    client sends, until it closes its side."""
    while True:
        while True:
            if len(data) < 2:
                break
            b0, b1 = data[0], data[1]
            length = b1 & 0x7F
            pos = 2
            if length == 126:
                if len(data) < 4:
                    break
                length = struct.unpack(">H", data[2:4])[0]
                pos = 4
            elif length == 127:
                if len(data) < 10:
                    break
                length = struct.unpack(">Q", data[2:10])[0]
                pos = 10
            masked = b1 & 0x80
            if masked:
                pos += 4
            if len(data) < pos + length:
                break
            payload = data[pos:pos + length]
            if masked:
                payload = unmask(payload, data[pos - 4:pos])
            yield b0 & 0x0F, b0 >> 7, 1 if masked else 0, pos, payload
            data = data[pos + length:]
        try:
            chunk = conn.recv(65536)
        except OSError:
            chunk = b""
        if not chunk:
            return
        data += chunk


def record_frames(conn, rest):
    for opcode, fin, masked, header, payload in read_frames(conn, rest):
        emit("FRAME", "opcode=%d" % opcode, "fin=%d" % fin, "masked=%d" % masked,
             "header=%d" % header, "length=%d" % len(payload),
             "md5=" + hashlib.md5(payload).hexdigest())
    emit("CLOSED")


def ping_flood_then_count(conn, rest):
    """Floods pings without reading, then reads and prints how many pongs
    came before the client's first text frame."""
    if not send_flood(conn, frame(9, b"p" * 125) * 512):
        emit("CLOSED")
        return
    threading.Thread(target=keep_alive_forever, args=(conn,), daemon=True).start()
    pongs = 0
    for opcode, _, _, _, _ in read_frames(conn, rest):
        if opcode == 10:
            pongs += 1
        elif opcode == 1:
            emit("PONGS", pongs)
    emit("CLOSED")


def serve(conn):
    with conn:
        key, rest = read_request(conn)
        if key is None:
            emit("CLOSED")
            return
        if MODE == "no_reply":
            record_frames(conn, b"")
            return
        if MODE == "bad_accept":
            conn.sendall(reply(key, accept=base64.b64encode(b"x" * 20).decode()))
        elif MODE == "no_accept":
            conn.sendall(reply(key, with_accept=False))
        elif MODE == "long_status":
            conn.sendall(b"H" * 300)
        elif MODE == "same_segment":
            conn.sendall(reply(key) + frame(1, b"early"))
        elif MODE == "status":
            conn.sendall(reply(key, status=MODE_ARGS[1]))
        elif MODE == "long_header":
            conn.sendall(long_header_reply(key))
        elif MODE == "header_lines":
            conn.sendall(header_lines_reply(key))
        elif MODE == "endless_header":
            stream_endless_header(conn)
            return
        elif MODE == "trickle_101":
            emit("TRICKLING")
            try:
                for byte in reply(key):
                    conn.sendall(bytes([byte]))
                    time.sleep(0.05)
            except OSError:
                emit("CLOSED")
                return
        else:
            conn.sendall(reply(key))
        if MODE == "masked":
            conn.sendall(frame(1, b"masked hello", mask=True))
        elif MODE == "unknown_opcode":
            conn.sendall(frame(3, b"??") + frame(1, b"after"))
        elif MODE == "split":
            data = frame(1, bytes(ord("a") + i % 26 for i in range(300)))
            cuts = [0, 1, 3, 100, 250, len(data)]
            for start, end in zip(cuts, cuts[1:]):
                conn.sendall(data[start:end])
                time.sleep(0.03)
        elif MODE == "oversize":
            conn.sendall(frame(2, b"", declared=(16 << 20) + 1))
        elif MODE == "huge_length":
            conn.sendall(frame(2, b"", declared=(1 << 63) + 5))
        elif MODE == "oversize_message":
            conn.sendall(frame(1, b"a" * (9 << 20), fin=False))
            conn.sendall(frame(0, b"b" * (9 << 20)))
        elif MODE == "ping":
            conn.sendall(frame(9, b"keep me"))
        elif MODE == "deaf":
            keep_alive_forever(conn)
            return
        elif MODE == "ping_flood":
            flood(conn, frame(9, b"p" * 125) * 512)
            return
        elif MODE == "ping_count":
            ping_flood_then_count(conn, rest)
            return
        elif MODE == "flood":
            batch = frame(2, bytes(i % 251 for i in range(65536))) * 16
            threading.Thread(target=flood, args=(conn, batch), daemon=True).start()
        record_frames(conn, rest)


listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
if MODE == "ping_count":
    # Inherited by the connection: the client's frames fill it soon.
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)
listener.bind(("127.0.0.1", 0))
if MODE == "backlog_full":
    # With the accept queue full the kernel drops further connection requests.
    listener.listen(0)
    fillers = []
    for _ in range(3):
        filler = socket.socket()
        filler.setblocking(False)
        try:
            filler.connect(listener.getsockname())
        except BlockingIOError:
            pass
        fillers.append(filler)
    time.sleep(0.2)
    emit("PORT", listener.getsockname()[1])
    while True:
        time.sleep(60)
listener.listen()
emit("PORT", listener.getsockname()[1])
while True:
    connection, _ = listener.accept()
    threading.Thread(target=serve, args=(connection,), daemon=True).start()
