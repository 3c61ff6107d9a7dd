#!/usr/bin/env python3
"""A tile server on 127.0.0.1 that answers every request after a delay, as a
server 50 ms away would. With --fault-every N the first request of every Nth
tile path gets a 503. Prints its port, then serves until killed."""
import argparse
import socket
import struct
import threading
import time
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

parser = argparse.ArgumentParser()
parser.add_argument("--delay-ms", type=int, default=50)
parser.add_argument("--fault-every", type=int, default=0)
parser.add_argument("--png", help="serve this file for every tile instead of a small one of its own")
args = parser.parse_args()
png = open(args.png, "rb").read() if args.png else None



def own_png(path):
    """A whole 1x1 PNG that carries its path: each tile its own bytes."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"tEXt", b"Kachel\0" + path.encode() + b"." * 300)
            + chunk(b"IDAT", zlib.compress(b"\x00\xff\xff\xff")) + chunk(b"IEND", b""))


seen = set()
lock = threading.Lock()
counter = [0]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        super().setup()
        # Headers and body go out in two writes: without this the body would
        # wait for the client's delayed ACK (40 ms) on a kept-alive connection.
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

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
        body = png if png else own_png(self.path)
        self.send_response(200)
        self.send_header("Content-Type", "image/png")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


# Room for every connection of a run at 64 in flight: a short backlog would
# make some of them wait for a second SYN.
ThreadingHTTPServer.request_queue_size = 1024
class Server(ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        # A client that goes mid-answer (a cancelled run) is no fault of the server's.
        import sys
        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)


server = Server(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
