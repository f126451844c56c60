"""Test peer of the peer launcher itself: listens on a loopback port, accepts
nothing, and echoes each line of its standard input as "GOT <line>"."""
import socket
import sys

if len(sys.argv) > 1 and sys.argv[1] == "missing":
    print("MISSING no_such_module", flush=True)
    sys.exit(3)

listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen()
print("PORT", listener.getsockname()[1], flush=True)
for line in sys.stdin:
    print("GOT", line.rstrip("\n"), flush=True)
