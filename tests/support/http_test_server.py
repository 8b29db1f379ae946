#!/usr/bin/env python3
"""Small HTTP(S) server for the HTTP helper tests, on 127.0.0.1.

Usage: http_test_server.py [--cert FILE --key FILE]
Prints "port <n>" once listening. Paths: /ok, /missing (404), /redirect
(301 to /ok), /empty (200, no body), /stall (answers after 30 s),
/loop (302 to itself), /big (3 MiB body), /headers (echoes X-Test),
/avatar/RRGGBB.png (a 48 x 48 PNG of that solid colour), /count/<path>
(how many requests <path> has had so far, as decimal text).
"""
import http.server
import os
import socketserver
import ssl
import struct
import sys
import threading
import time
import zlib

counts = {}
counts_lock = threading.Lock()


def solid_png(rgb, size=48):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    row = b"\x00" + bytes(rgb) * size
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(row * size)) + chunk(b"IEND", b""))


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def send_body(self, code, body, headers=()):
        self.send_response(code)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Content-Type", "text/plain")
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if not self.path.startswith("/count/"):
            with counts_lock:
                counts[self.path] = counts.get(self.path, 0) + 1
        if self.path.startswith("/count/"):
            with counts_lock:
                n = counts.get(self.path[len("/count"):], 0)
            self.send_body(200, str(n).encode())
        elif self.path.startswith("/avatar/") and self.path.endswith(".png") and len(self.path) == 18:
            try:
                rgb = bytes.fromhex(self.path[8:14])
            except ValueError:
                self.send_body(404, b"")
                return
            self.send_body(200, solid_png(rgb), [("X-Kind", "png")])
        elif self.path == "/ok":
            self.send_body(200, b"hello")
        elif self.path == "/missing":
            self.send_body(404, b"nope")
        elif self.path == "/redirect":
            self.send_body(301, b"", [("Location", "/ok")])
        elif self.path == "/empty":
            self.send_body(200, b"")
        elif self.path == "/stall":
            time.sleep(30)
            self.send_body(200, b"late")
        elif self.path == "/loop":
            self.send_body(302, b"", [("Location", "/loop")])
        elif self.path == "/big":
            self.send_body(200, b"x" * (3 * 1024 * 1024))
        elif self.path == "/headers":
            self.send_body(200, (self.headers.get("X-Test") or "").encode())
        else:
            self.send_body(404, b"")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    args = sys.argv[1:]
    server = Server(("127.0.0.1", 0), Handler)
    if "--cert" in args:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args[args.index("--cert") + 1], args[args.index("--key") + 1])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("port %d" % server.server_address[1], flush=True)

    # The server ends with the test that started it: when the test's end of
    # the standard input pipe closes (the test exited, however), so does this.
    def end_with_parent():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=end_with_parent, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
