"""What the sandbox's HTTP servers share: they listen on 127.0.0.1 only, say "READY <port>" on
standard output once they accept connections, and serve until SIGTERM or SIGINT."""

import signal
import sys
from http.server import ThreadingHTTPServer


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def serve(handler, port):
    """Serves requests with `handler` on 127.0.0.1:`port` (0: a free port) until stopped."""
    server = Server(("127.0.0.1", port), handler)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    print("READY %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except (KeyboardInterrupt, SystemExit):
        pass
    finally:
        server.server_close()
