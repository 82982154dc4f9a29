#!/usr/bin/env python3
"""Local stand-in for the provider's download host, used by the tests and the demo.

Start:
    python3 sandbox/download_host.py DIRECTORY [--port 0]

It serves the files of DIRECTORY, a release as scripts/release writes it (install.sh,
install.ps1, releases/latest/VERSION, the archives, SHA256SUMS and its signature, the APT
repository under apt/), over HTTP on 127.0.0.1 only
(port 0: a free port chosen by the system). It prints one line "READY <port>" on standard output
once it accepts connections, and serves until SIGTERM or SIGINT. Files are read at each request,
so a test may change them between two. Only the Python standard library is needed.
"""

import argparse
import functools
from http.server import SimpleHTTPRequestHandler

from serving import serve


class Handler(SimpleHTTPRequestHandler):
    # The release's text files are UTF-8 (install.sh speaks French).
    extensions_map = {**SimpleHTTPRequestHandler.extensions_map,
                      "": "text/plain; charset=utf-8", ".sh": "text/x-sh; charset=utf-8",
                      ".ps1": "text/plain; charset=utf-8"}

    def log_message(self, format, *args):
        pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("directory")
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    serve(functools.partial(Handler, directory=args.directory), args.port)


if __name__ == "__main__":
    main()
