#!/usr/bin/env python3
"""A tile server on 127.0.0.1 that answers every request after a delay, as a
server 50 ms away would. With --fault-every N the first request of every Nth
tile path gets a 503. Prints its port, then serves until killed."""
import argparse
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

parser = argparse.ArgumentParser()
parser.add_argument("--delay-ms", type=int, default=50)
parser.add_argument("--fault-every", type=int, default=0)
parser.add_argument("--png", help="serve this file for every tile instead of text")
args = parser.parse_args()
png = open(args.png, "rb").read() if args.png else None

seen = set()
lock = threading.Lock()
counter = [0]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *_):
        pass

    def do_GET(self):
        time.sleep(args.delay_ms / 1000.0)
        with lock:
            first = self.path not in seen
            seen.add(self.path)
            if first:
                counter[0] += 1
            fault = first and args.fault_every and counter[0] % args.fault_every == 0
        if fault:
            self.send_response(503)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        body = png if png else ("kachel " + self.path).encode() + b"." * 300
        self.send_response(200)
        self.send_header("Content-Type", "image/png")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
