"""Demo speech-synthesis server for the example host.

Serves GET /api/streaming?...&text=... on 127.0.0.1: speaks the text with
espeak-ng, converts it to 16 kHz mono 16-bit PCM with sox and streams it as
a chunked body of 70-byte Speex wide-band frames ("audio_type" "speex-wb-8")
or as raw PCM ("audio_type" "pcm"). Prints "PORT <n>" once it listens."""
import argparse
import http.server
import re
import sys
import urllib.parse

import speech_engine
import speex_wb

FRAMES_PER_CHUNK = 10


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_request(self, code="-", size="-"):
        if isinstance(code, int) and code < 400:
            return  # only failures reach the console
        super().log_request(code, size)

    def log_message(self, fmt, *args):
        # The application key is a secret: it never reaches the log.
        line = re.sub(r"(appkey=)[^&\s]*", r"\1***", fmt % args)
        sys.stderr.write("tts demo server: " + line + "\n")

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path != "/api/streaming":
            self._fail(404, "no such service")
            return
        query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        text = query.get("text", "")
        if not text:
            self._fail(400, "no text")
            return
        language = query.get("language", "English" if "sub_lan" not in query else "Cantonese")
        try:
            speed = float(query.get("speed") or 1.0)
        except ValueError:
            speed = 1.0
        try:
            pcm = speech_engine.synthesize(text, language, speed)
        except Exception as error:  # the engine failed: tell the client
            self._fail(500, "synthesis failed: %s" % error)
            return
        if query.get("audio_type") == "pcm":
            pieces = [pcm[i:i + 6400] for i in range(0, len(pcm), 6400)]
        else:
            frames = speex_wb.Encoder().encode(pcm)
            pieces = [b"".join(frames[i:i + FRAMES_PER_CHUNK])
                      for i in range(0, len(frames), FRAMES_PER_CHUNK)]
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        for piece in pieces:
            self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.flush()
        self.wfile.write(b"0\r\n\r\n")
        self.wfile.flush()

    def _fail(self, code, text):
        body = text.encode()
        self.send_response(code)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--port", type=int, default=0)
    port = parser.parse_args().port
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    print("PORT", server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
