"""A scripted HTTP/1.1 server on 127.0.0.1 for the tests of the HTTP clients.

Usage: chunked_http_peer.py SCRIPT, where SCRIPT is a JSON text, or "@" and
the path of a file holding one:

  {"responses": [RESPONSE, ...]}

Each request is answered by the first RESPONSE whose "match" text occurs in
the request target (a RESPONSE without "match" takes any request). Fields of
a RESPONSE, all optional:

  status        HTTP status (200)
  content_type  Content-Type of the reply ("application/octet-stream")
  headers       further reply headers, as [name, value] pairs
  body_text     the body as text (UTF-8) ...
  body_hex      ... or as hexadecimal digits ...
  body_file     ... or the bytes of a file (empty body when none is given)
  repeat        the body is that many copies of the text, digits or file (1)
  chunked       chunked transfer coding (true); false sends Content-Length
  split         sizes of the pieces the body is sent in, one chunk each; the
                last size repeats (the whole body in one piece when absent)
  gap_ms        pause after each piece (0)
  head_split    sizes of the pieces the status line and headers are sent in,
                the last size repeating (the whole head at once when absent)
  head_gap_ms   pause after each piece of the head (0)
  read_piece    the request body is read this many bytes at a time ...
  read_gap_ms   ... with this pause before each piece (all at once when absent)
  delay_ms      pause before the status line (0)
  hold          before the status line, wait until the line "RELEASE" has
                come on standard input (from then on nothing is held)
  stall_after   after this many body bytes, send nothing more and wait until
                the client goes away
  close_after   after this many body bytes, close the connection

Printed on standard output, one line each: "PORT <n>" once listening, then
"REQUEST <json>" for every request (method, target, version, headers as
[name, value] pairs in the order received, client [address, port], and the
request body as "body_hex" when it has one), and
"SERVED <json>" (target, bytes of body sent, how the reply ended) after it.
"""

import http.server
import json
import select
import socket
import sys
import threading
import time

PRINT_LOCK = threading.Lock()
RELEASED = threading.Event()
LONGEST_WAIT_S = 300


def emit(kind, record):
    with PRINT_LOCK:
        sys.stdout.write(kind + " " + json.dumps(record) + "\n")
        sys.stdout.flush()


def load_script(argument):
    if argument.startswith("@"):
        with open(argument[1:], "r", encoding="utf-8") as script_file:
            return json.load(script_file)
    return json.loads(argument)


def body_of(response):
    body = b""
    if "body_text" in response:
        body = response["body_text"].encode("utf-8")
    elif "body_hex" in response:
        body = bytes.fromhex(response["body_hex"])
    elif "body_file" in response:
        with open(response["body_file"], "rb") as body_file:
            body = body_file.read()
    return body * int(response.get("repeat", 1))


def pieces_of(body, split):
    if not split:
        return [body] if body else []
    pieces = []
    offset = 0
    index = 0
    while offset < len(body):
        size = max(1, int(split[min(index, len(split) - 1)]))
        pieces.append(body[offset:offset + size])
        offset += size
        index += 1
    return pieces


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    script = []

    def setup(self):
        super().setup()
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def log_message(self, *args):
        pass

    def client_gone(self, timeout_s):
        """Waits up to timeout_s; true once the client has closed its side."""
        readable, _, _ = select.select([self.connection], [], [], timeout_s)
        if not readable:
            return False
        try:
            return self.connection.recv(1, socket.MSG_PEEK) == b""
        except OSError:
            return True

    def choose(self):
        for response in self.script:
            if response.get("match", "") in self.path:
                return response
        return {"status": 404, "body_text": "no scripted response\n"}

    def do_GET(self):
        record = {
            "method": self.command,
            "target": self.path,
            "version": self.request_version,
            "headers": [[name, value] for name, value in self.headers.items()],
            "client": list(self.client_address),
        }
        response = self.choose()
        length = int(self.headers.get("Content-Length", 0) or 0)
        if length > 0:
            record["body_hex"] = self.read_body(length, response).hex()
        emit("REQUEST", record)
        sent, ending = self.answer(response)
        emit("SERVED", {"target": self.path, "bytes": sent, "ending": ending})

    do_POST = do_GET

    def read_body(self, length, response):
        if not response.get("read_gap_ms"):
            return self.rfile.read(length)
        body = b""
        while len(body) < length:
            time.sleep(response["read_gap_ms"] / 1000.0)
            piece = self.rfile.read(min(int(response["read_piece"]), length - len(body)))
            if not piece:
                break
            body += piece
        return body
    do_HEAD = do_GET

    def answer(self, response):
        if response.get("delay_ms"):
            time.sleep(response["delay_ms"] / 1000.0)
        if response.get("hold"):
            deadline = time.monotonic() + LONGEST_WAIT_S
            while not RELEASED.wait(0.002):
                if time.monotonic() > deadline or self.client_gone(0):
                    self.close_connection = True
                    return 0, "client gone while held"

        body = body_of(response)
        chunked = response.get("chunked", True)
        self.send_response(int(response.get("status", 200)))
        self.send_header("Content-Type", response.get("content_type", "application/octet-stream"))
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(len(body)))
        for name, value in response.get("headers", []):
            self.send_header(name, value)
        if response.get("head_split"):
            self._headers_buffer.append(b"\r\n")
            head = b"".join(self._headers_buffer)
            self._headers_buffer = []
            for piece in pieces_of(head, response["head_split"]):
                self.wfile.write(piece)
                time.sleep(response.get("head_gap_ms", 0) / 1000.0)
        else:
            self.end_headers()
        if self.command == "HEAD":
            return 0, "complete"

        stall_after = response.get("stall_after")
        close_after = response.get("close_after")
        gap_s = response.get("gap_ms", 0) / 1000.0
        sent = 0
        try:
            for piece in pieces_of(body, response.get("split")):
                for limit, ending in ((stall_after, "stalled"), (close_after, "closed")):
                    if limit is not None and sent + len(piece) > limit:
                        # A close cuts the chunk short: its size line promises more.
                        declared = len(piece) if ending == "closed" else limit - sent
                        self.write_piece(piece[:limit - sent], chunked, declared)
                        sent = limit
                        return sent, self.end_early(ending)
                self.write_piece(piece, chunked)
                sent += len(piece)
                if gap_s:
                    time.sleep(gap_s)
            for limit, ending in ((stall_after, "stalled"), (close_after, "closed")):
                if limit is not None and limit <= sent:
                    return sent, self.end_early(ending)
            if chunked:
                self.wfile.write(b"0\r\n\r\n")
        except OSError:
            self.close_connection = True
            return sent, "client gone"
        return sent, "complete"

    def write_piece(self, piece, chunked, declared=None):
        if not piece:
            return
        if chunked and declared is not None and declared != len(piece):
            self.wfile.write(b"%x\r\n" % declared + piece)
        elif chunked:
            self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
        else:
            self.wfile.write(piece)

    def end_early(self, ending):
        self.close_connection = True
        if ending == "stalled":
            self.client_gone(LONGEST_WAIT_S)
        return ending


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # A client that resets its connection is part of what is tested.
        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)


def watch_input():
    for line in sys.stdin:
        if line.strip() == "RELEASE":
            RELEASED.set()


def main():
    Handler.script = load_script(sys.argv[1]).get("responses", [])
    server = Server(("127.0.0.1", 0), Handler)
    threading.Thread(target=watch_input, daemon=True).start()
    with PRINT_LOCK:
        sys.stdout.write("PORT %d\n" % server.server_address[1])
        sys.stdout.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()
