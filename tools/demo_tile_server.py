#!/usr/bin/env python3
"""A tile server on 127.0.0.1 for screenshots: every tile is drawn by
ImageMagick with streets that run on across tiles and its number in the
corner. Prints its port, then serves until killed."""
import subprocess
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def tile(z, x, y):
    # Streets every 96 world pixels at this level, a main road every 480.
    draw = []
    for i in range(0, 256):
        gx, gy = x * 256 + i, y * 256 + i
        if gx % 480 == 0:
            draw += ["-stroke", "#f7c873", "-strokewidth", "7", "-draw", f"line {i},0 {i},255"]
        elif gx % 96 == 0:
            draw += ["-stroke", "#ffffff", "-strokewidth", "4", "-draw", f"line {i},0 {i},255"]
        if gy % 480 == 0:
            draw += ["-stroke", "#f7c873", "-strokewidth", "7", "-draw", f"line 0,{i} 255,{i}"]
        elif gy % 96 == 0:
            draw += ["-stroke", "#ffffff", "-strokewidth", "4", "-draw", f"line 0,{i} 255,{i}"]
    park = "#cdebb0" if (x * 7 + y * 3) % 5 == 0 else "#f2efe9"
    cmd = ["convert", "-size", "256x256", f"xc:{park}", *draw, "-stroke", "none", "-fill", "#8a8a8a", "-font", "DejaVu-Sans",
           "-pointsize", "11", "-annotate", "+6+250", f"{z}/{x}/{y}", "png:-"]
    return subprocess.run(cmd, check=True, capture_output=True).stdout


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *_):
        pass

    def do_GET(self):
        parts = self.path.strip("/").removesuffix(".png").split("/")
        try:
            z, x, y = (int(p) for p in parts[-3:])
            body = tile(z, x, y)
            self.send_response(200)
            self.send_header("Content-Type", "image/png")
        except (ValueError, subprocess.CalledProcessError):
            body = b""
            self.send_response(404)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
