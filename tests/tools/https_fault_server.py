#!/usr/bin/env python3
"""A small HTTPS server that misbehaves on request, for the HTTP client's tests.

It listens on 127.0.0.1 (a free port unless --port is given), prints "PORT <n>" on its first
output line once it accepts connections, and appends one line per request to --log:
"<method> <path> range=<Range header or ->".

Endpoints:
  /files/<name>[?faults]  the file below --root, with "Range: bytes=N-" answered by 206.
  /faults/<faults>/files/<name>  the same with the faults in the path, for clients that build
                          their addresses from a base and cannot carry a query
      norange=1   ignore Range: always 200 with the whole file
      drop=N      close the connection once the byte at file offset N is due
      corrupt=N   flip the byte at file offset N
      stall=N     from file offset N on, send 5 bytes per second
      endless=S   a file whose name ends with S comes without a length: its bytes over and over,
                  until the client goes
      redirect=S  a file whose name ends with S is answered by "302 Found" to where to= says:
                  to=http  the same path over plain http, to=file  file:///etc/passwd,
                  to=loop  the same address again (the default)
      times=K     apply the faults only to the first K requests of this exact path and query
                  (counted over the server's life: a test whose address another test of the same
                  process may ask for too adds a key of its own, such as for=NAME, which is
                  otherwise ignored)
  /echo                   GET or POST: 200 with JSON {method, path, headers: [[name, value]...], body}
  /status?code=N          an empty answer with status N
  /redirect?code=N&to=URL a redirect with status N to URL (for POST too)
"""

import argparse
import json
import os
import socket
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CHUNK = 65536


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "FaultServer/1"

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass

    def record(self):
        line = "%s %s range=%s\n" % (self.command, self.path, self.headers.get("Range", "-"))
        with self.server.log_lock:
            with open(self.server.log_path, "a") as log:
                log.write(line)

    def read_body(self):
        length = int(self.headers.get("Content-Length", "0") or "0")
        return self.rfile.read(length) if length > 0 else b""

    def send_simple(self, status, body=b"", content_type="text/plain", extra=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        if body and self.command != "HEAD":
            self.wfile.write(body)

    def do_GET(self):
        self.handle_request(b"")

    def do_POST(self):
        self.handle_request(self.read_body())

    def handle_request(self, body):
        self.record()
        parsed = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(parsed.query))
        path = parsed.path
        if path.startswith("/faults/"):
            faults, _, rest = path[len("/faults/"):].partition("/")
            query.update(urllib.parse.parse_qsl(faults))
            path = "/" + rest
        if parsed.path == "/echo":
            answer = {
                "method": self.command,
                "path": self.path,
                "headers": [[name, value] for name, value in self.headers.items()],
                "body": body.decode("latin-1"),
            }
            self.send_simple(200, json.dumps(answer).encode(), "application/json")
        elif parsed.path == "/status":
            self.send_simple(int(query.get("code", "200")))
        elif parsed.path == "/redirect":
            self.send_simple(int(query.get("code", "302")), extra=[("Location", query.get("to", "/"))])
        elif path.startswith("/files/"):
            self.serve_file(path[len("/files/"):], query)
        else:
            self.send_simple(404)

    def faults_apply(self, query):
        times = query.get("times")
        with self.server.log_lock:
            count = self.server.request_counts.get(self.path, 0) + 1
            self.server.request_counts[self.path] = count
        return times is None or count <= int(times)

    def send_redirect(self, kind):
        if kind == "http":
            target = "http://127.0.0.1:%d%s" % (self.server.server_address[1], self.path)
        elif kind == "file":
            target = "file:///etc/passwd"
        else:
            target = self.path
        self.send_simple(302, extra=[("Location", target)])

    def serve_endless(self, path):
        with open(path, "rb") as source:
            data = source.read() or b"\n"
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        block = data * max(1, CHUNK // len(data))
        try:
            while True:
                self.wfile.write(block)
        except OSError:
            return

    def serve_file(self, name, query):
        path = os.path.join(self.server.root, urllib.parse.unquote(name))
        if "/../" in "/" + name + "/" or not os.path.isfile(path):
            self.send_simple(404)
            return
        size = os.path.getsize(path)
        faulty = self.faults_apply(query)
        if faulty and query.get("redirect") and name.endswith(query["redirect"]):
            self.send_redirect(query.get("to", "loop"))
            return
        if faulty and query.get("endless") and name.endswith(query["endless"]):
            self.serve_endless(path)
            return
        start = 0
        status = 200
        requested = self.headers.get("Range")
        if requested and not (faulty and query.get("norange")):
            unit, _, spec = requested.partition("=")
            first, _, _ = spec.partition("-")
            if unit.strip() != "bytes" or not first.isdigit():
                self.send_simple(416)
                return
            start = int(first)
            if start >= size:
                self.send_simple(416, extra=[("Content-Range", "bytes */%d" % size)])
                return
            status = 206
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(size - start))
        if status == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, size - 1, size))
        self.end_headers()

        drop = int(query["drop"]) if faulty and "drop" in query else None
        corrupt = int(query["corrupt"]) if faulty and "corrupt" in query else None
        stall = int(query["stall"]) if faulty and "stall" in query else None
        with open(path, "rb") as source:
            source.seek(start)
            offset = start
            while offset < size:
                limit = size
                if drop is not None and drop >= offset:
                    limit = min(limit, drop)
                if stall is not None and stall >= offset:
                    limit = min(limit, stall)
                if offset == limit:
                    if drop is not None and offset == drop:
                        self.wfile.flush()
                        self.connection.shutdown(socket.SHUT_RDWR)
                        self.close_connection = True
                        return
                    # The stall: a trickle far below 100 bytes per second.
                    data = source.read(1)
                    if corrupt is not None and offset == corrupt:
                        data = bytes([data[0] ^ 0xFF])
                    try:
                        self.wfile.write(data)
                        self.wfile.flush()
                    except OSError:
                        return
                    offset += 1
                    stall = offset
                    time.sleep(0.2)
                    continue
                data = source.read(min(CHUNK, limit - offset))
                if corrupt is not None and offset <= corrupt < offset + len(data):
                    mutable = bytearray(data)
                    mutable[corrupt - offset] ^= 0xFF
                    data = bytes(mutable)
                try:
                    self.wfile.write(data)
                except OSError:
                    return
                offset += len(data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--port", type=int, default=0)
    arguments = parser.parse_args()

    server = ThreadingHTTPServer(("127.0.0.1", arguments.port), Handler)
    server.daemon_threads = True
    server.root = arguments.root
    server.log_path = arguments.log
    server.log_lock = threading.Lock()
    server.request_counts = {}
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(arguments.cert, arguments.key)
    # The handshake runs in each request's own thread, so a slow client holds up nobody else.
    server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    sys.stdout.write("PORT %d\n" % server.server_address[1])
    sys.stdout.flush()
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
