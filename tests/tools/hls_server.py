#!/usr/bin/env python3
"""A small HTTP server for the replay fallback tests, on 127.0.0.1.

Serves the files of ROOT under any request path by their base name (so a
playlist's segment URIs may carry folders, "..", or queries). The first
--refuse-first connections are closed without an answer; requests for a
name given with --fail always get 404. Prints the port on its first line.
"""
import argparse
import http.server
import os
import socketserver
import sys
import threading
import urllib.parse


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("--refuse-first", type=int, default=0)
    parser.add_argument("--fail", action="append", default=[])
    args = parser.parse_args()
    lock = threading.Lock()
    refused = [0]

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            name = os.path.basename(urllib.parse.urlsplit(self.path).path)
            path = os.path.join(args.root, name)
            if name in args.fail or not name or not os.path.isfile(path):
                self.send_error(404)
                return
            with open(path, "rb") as f:
                body = f.read()
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, fmt, *a):
            sys.stderr.write("hls_server: " + (fmt % a) + "\n")

    class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
        daemon_threads = True

        def verify_request(self, request, client_address):
            with lock:
                if refused[0] < args.refuse_first:
                    refused[0] += 1
                    sys.stderr.write("hls_server: refused a client\n")
                    return False
            return True

    server = Server(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
