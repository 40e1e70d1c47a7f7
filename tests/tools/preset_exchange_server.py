#!/usr/bin/env python3
"""A stand-in for the online preset exchange, for the preset window's tests.

It listens on 127.0.0.1 over TLS, prints "PORT <n>" on its first output line, and answers every
POST from files in --root, which the test writes before each exchange:
  reply.bin   the reply's bytes; "STATUS <n>" answers with that HTTP status, "STALL" sends
              nothing until the client goes away
It records each request in --root: body-<k>.txt (the raw body), check-<k>.txt ("ok" or what is
wrong with it: the field order, the preset's hexadecimal zlib XML as xmllint reads it, its
"ExchangeIndex" against the "timestamp" field, "PresetID" present, no "EMail") and
preset-<k>.xml (the inflated preset). --log gets one line per request.
"""

import argparse
import os
import re
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

FIELDS = ["id", "cmd", "preset", "timestamp", "email"]


def check(body, root, number):
    problems = []
    pairs = urllib.parse.parse_qsl(body.decode("ascii"), keep_blank_values=True, strict_parsing=True)
    if [name for name, _ in pairs] != FIELDS:
        problems.append("fields %r" % [name for name, _ in pairs])
    values = dict(pairs)
    if values.get("cmd") != "submit":
        problems.append("cmd %r" % values.get("cmd"))
    if not re.fullmatch(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d", values.get("timestamp", "")):
        problems.append("timestamp %r" % values.get("timestamp"))
    if values.get("preset"):
        xml = zlib.decompress(bytes.fromhex(values["preset"]))
        path = os.path.join(root, "preset-%d.xml" % number)
        with open(path, "wb") as out:
            out.write(xml)
        lint = subprocess.run(["xmllint", "--noout", path], capture_output=True)
        if lint.returncode != 0:
            problems.append("xmllint: %s" % lint.stderr.decode(errors="replace"))
        text = xml.decode("utf-8")
        index = re.search(r'ExchangeIndex="([^"]*)"', text)
        if not index or index.group(1) != values.get("timestamp"):
            problems.append("ExchangeIndex %r" % (index.group(1) if index else None))
        if 'PresetID="' not in text:
            problems.append("no PresetID")
        if "EMail" in text:
            problems.append("EMail in the preset")
    return "ok" if not problems else "; ".join(problems)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0") or "0")
        body = self.rfile.read(length) if length > 0 else b""
        with self.server.lock:
            self.server.count += 1
            number = self.server.count
            root = self.server.root
            with open(os.path.join(root, "body-%d.txt" % number), "wb") as out:
                out.write(body)
            try:
                verdict = check(body, root, number)
            except Exception as error:  # the verdict names any fault of the body
                verdict = "unreadable: %r" % error
            with open(os.path.join(root, "check-%d.txt" % number), "w") as out:
                out.write(verdict)
            with open(self.server.log_path, "a") as log:
                log.write("POST %s\n" % self.path)
            with open(os.path.join(root, "reply.bin"), "rb") as source:
                reply = source.read()
        if reply.startswith(b"STALL"):
            # Nothing is sent; the client's cancellation ends the connection.
            for _ in range(600):
                time.sleep(0.1)
                try:
                    self.connection.settimeout(0.0)
                    if self.connection.recv(1, 0) == b"":
                        return
                except (BlockingIOError, ssl.SSLWantReadError):
                    pass
                except OSError:
                    return
            return
        status = 200
        if reply.startswith(b"STATUS "):
            status = int(reply.split()[1])
            reply = b""
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--log", required=True)
    arguments = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.root = arguments.root
    server.log_path = arguments.log
    server.lock = threading.Lock()
    server.count = 0
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(arguments.cert, arguments.key)
    server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    sys.stdout.write("PORT %d\n" % server.server_address[1])
    sys.stdout.flush()
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
