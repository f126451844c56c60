"""An HTTPS server on 127.0.0.1 for the TLS tests of the HTTP clients, on
Python's ssl and http.server modules.

Usage: https_peer.py FOLDER

Makes, with the openssl command, a test CA ("FOLDER/ca.pem") and a server
certificate signed by it for the name "localhost" only (no address), then
serves every GET with the status 200 and the body "secure hello\n".

Prints "PORT <n>" once listening (or "MISSING openssl" when the command is
not there), then "REQUEST <path>" for every request that got through the TLS
handshake.
"""

import http.server
import os
import shutil
import ssl
import subprocess
import sys
import threading

PRINT_LOCK = threading.Lock()
BODY = b"secure hello\n"


def emit(*fields):
    with PRINT_LOCK:
        sys.stdout.write(" ".join(str(field) for field in fields) + "\n")
        sys.stdout.flush()


def openssl(folder, *args):
    subprocess.run(["openssl"] + list(args), cwd=folder, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_certificates(folder):
    ec_key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    openssl(folder, "req", "-x509", *ec_key, "-keyout", "ca.key", "-out", "ca.pem",
            "-days", "2", "-subj", "/CN=quenlo6 test CA")
    openssl(folder, "req", *ec_key, "-keyout", "server.key", "-out", "server.csr",
            "-subj", "/CN=localhost")
    with open(os.path.join(folder, "server.ext"), "w", encoding="ascii") as ext:
        ext.write("subjectAltName=DNS:localhost\n"
                  "basicConstraints=CA:FALSE\n"
                  "keyUsage=digitalSignature\n"
                  "extendedKeyUsage=serverAuth\n")
    openssl(folder, "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        # The handshake runs here, on the connection's own thread, so that a
        # client refusing our certificate holds up no other connection.
        self.handshake_failed = False
        try:
            self.request.do_handshake()
        except OSError:
            self.handshake_failed = True
        super().setup()

    def handle(self):
        if not self.handshake_failed:
            super().handle()

    def do_GET(self):
        emit("REQUEST", self.path)
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(BODY)))
        self.end_headers()
        self.wfile.write(BODY)

    def log_message(self, *args):
        pass


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a client that went away mid-request


def main():
    if shutil.which("openssl") is None:
        emit("MISSING", "openssl")
        sys.exit(3)
    folder = sys.argv[1]
    make_certificates(folder)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(folder, "server.pem"), os.path.join(folder, "server.key"))
    server = Server(("127.0.0.1", 0), Handler)
    server.socket = context.wrap_socket(server.socket, server_side=True,
                                        do_handshake_on_connect=False)
    emit("PORT", server.server_address[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
