#!/usr/bin/env python3
"""A static server for the web pages on 127.0.0.1, with or without the two headers that make a
page cross-origin isolated (the intro page then runs its threaded build):

    Cross-Origin-Opener-Policy: same-origin
    Cross-Origin-Embedder-Policy: require-corp

    web_server.py [--isolated] [--port N] FOLDER

The browser tests use PageServer from here."""

import argparse
import functools
import http.server
import threading

ISOLATION_HEADERS = {"Cross-Origin-Opener-Policy": "same-origin",
                     "Cross-Origin-Embedder-Policy": "require-corp"}


class PageHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript"}
    isolated = False
    quiet = True

    def end_headers(self):
        if self.isolated:
            for name, value in ISOLATION_HEADERS.items():
                self.send_header(name, value)
        self.send_header("Cache-Control", "no-cache")
        super().end_headers()

    def log_message(self, *args):
        if not self.quiet:
            super().log_message(*args)


def make_server(root, port=0, isolated=False, quiet=True):
    handler = type("Handler", (PageHandler,), {"isolated": isolated, "quiet": quiet})
    return http.server.ThreadingHTTPServer(("127.0.0.1", port),
                                           functools.partial(handler, directory=root))


class PageServer:
    """Serves a folder on 127.0.0.1 on a free port, in a thread."""

    def __init__(self, root, isolated=False):
        self.httpd = make_server(root, isolated=isolated)
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}/"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--isolated", action="store_true")
    parser.add_argument("--port", type=int, default=8000)
    parser.add_argument("folder")
    args = parser.parse_args()
    server = make_server(args.folder, args.port, args.isolated, quiet=False)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
