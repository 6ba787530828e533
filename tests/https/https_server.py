#!/usr/bin/env python3
"""Local HTTPS server of the release tests: serves chosen bodies over TLS on "localhost".

Two listeners share one route table: the trusted port (its certificate signed by the test CA
that the tests add to the Wine prefix's Root store) and the untrusted port (signed by a CA that
nobody trusts). Tests set routes through a small control API on the same server:

  POST   /_routes   JSON route, answered with {"path", "size", "sha256"} of the body it serves
  DELETE /_routes   forget every route and the request log
  GET    /_log      JSON array of the requests served since the last reset (control excluded)

A route is matched on the full path with its query first, then on the path alone. Members:
  path            "/file.exe" (required)
  status          HTTP status, default 200
  body            UTF-8 text body            | body_b64  base64 body
  size            generated body of `size` bytes: `prefix` (text) then `fill` (one character,
                  default "A") repeated; streamed in 1 MiB pieces, never held whole
  zip             a ZIP archive made now: [{"name", "data" | "data_b64" | "size"+"fill",
                  "method": "stored" | "deflate" (default)}]
  echo            true: the body is JSON {"method", "path", "host", "user_agent", "body"}
  delay_ms        wait before the status line
  chunk_delay_ms  wait between 64 KiB pieces of the body
  content_length  false: send no Content-Length (the body ends when the connection closes)
Unknown paths answer 404 "not found".

Usage: https_server.py <trusted-cert-dir> <port> <untrusted-cert-dir> <untrusted-port>
Each cert dir holds server.crt and server.key. Prints "ready" once both ports listen.
"""

import base64
import hashlib
import http.server
import io
import json
import socketserver
import ssl
import sys
import threading
import time
import zipfile

PIECE = 1 << 20

routes = {}
log = []
lock = threading.Lock()


def body_pieces(route):
    """The body as an iterator of byte strings, and its length."""
    if "size" in route:
        size = int(route["size"])
        prefix = route.get("prefix", "").encode("utf-8")[:size]
        fill = route.get("fill", "A").encode("utf-8")[:1] or b"A"

        def generate():
            yield prefix
            left = size - len(prefix)
            block = fill * PIECE
            while left > 0:
                n = min(left, PIECE)
                yield block[:n]
                left -= n

        return generate, size
    if "zip" in route:
        data = make_zip(route["zip"])
    elif "body_b64" in route:
        data = base64.b64decode(route["body_b64"])
    else:
        data = route.get("body", "").encode("utf-8")
    return (lambda: iter([data])), len(data)


def member_bytes(member):
    if "data_b64" in member:
        return base64.b64decode(member["data_b64"])
    if "size" in member:
        return member.get("fill", "A").encode("utf-8")[:1] * int(member["size"])
    return member.get("data", "").encode("utf-8")


def make_zip(members):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as archive:
        for member in members:
            method = zipfile.ZIP_STORED if member.get("method") == "stored" else zipfile.ZIP_DEFLATED
            info = zipfile.ZipInfo(member["name"], date_time=(2026, 1, 1, 0, 0, 0))
            info.compress_type = method
            archive.writestr(info, member_bytes(member))
    return out.getvalue()


class Handler(http.server.BaseHTTPRequestHandler):
    server_version = "QuorlinTestServer/1"

    def log_message(self, *args):
        pass

    def send_json(self, status, value):
        data = json.dumps(value).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def read_request_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def do_POST(self):
        if self.path == "/_routes":
            route = json.loads(self.read_request_body())
            pieces, size = body_pieces(route)
            digest = hashlib.sha256()
            for piece in pieces():
                digest.update(piece)
            with lock:
                routes[route["path"]] = route
            self.send_json(200, {"path": route["path"], "size": size, "sha256": digest.hexdigest()})
            return
        self.serve(self.read_request_body())

    def do_DELETE(self):
        if self.path == "/_routes":
            with lock:
                routes.clear()
                log.clear()
            self.send_json(200, {})
            return
        self.serve(b"")

    def do_GET(self):
        if self.path == "/_log":
            with lock:
                entries = list(log)
            self.send_json(200, entries)
            return
        self.serve(b"")

    def serve(self, request_body):
        entry = {
            "method": self.command,
            "path": self.path,
            "host": self.headers.get("Host", ""),
            "user_agent": self.headers.get("User-Agent", ""),
            "port": self.server.server_address[1],
        }
        with lock:
            log.append(entry)
            route = routes.get(self.path) or routes.get(self.path.split("?", 1)[0].split("#", 1)[0])
        if route is None:
            data = b"not found"
            self.send_response(404)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
            return
        if route.get("echo"):
            route = dict(route, body=json.dumps(dict(entry, body=request_body.decode("utf-8", "replace"))))
        time.sleep(route.get("delay_ms", 0) / 1000.0)
        pieces, size = body_pieces(route)
        self.send_response(int(route.get("status", 200)))
        if route.get("content_length", True):
            self.send_header("Content-Length", str(size))
        else:
            self.close_connection = True
        self.end_headers()
        chunk_delay = route.get("chunk_delay_ms", 0) / 1000.0
        try:
            for piece in pieces():
                if not chunk_delay:
                    self.wfile.write(piece)
                    continue
                for start in range(0, len(piece), 65536):
                    self.wfile.write(piece[start:start + 65536])
                    self.wfile.flush()
                    time.sleep(chunk_delay)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass  # the client stopped reading: a cut body or a time-out


class TlsServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, port, cert_dir):
        super().__init__(("127.0.0.1", port), Handler)
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(cert_dir + "/server.crt", cert_dir + "/server.key")

    def get_request(self):
        sock, address = self.socket.accept()
        # The handshake runs on the handler's thread at its first read, so that one client
        # that never finishes it does not hold up the others.
        return self.context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), address

    def handle_error(self, request, client_address):
        pass  # refused handshakes and dropped connections are part of the tests


def main():
    trusted_dir, port, untrusted_dir, untrusted_port = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
    servers = [TlsServer(port, trusted_dir), TlsServer(untrusted_port, untrusted_dir)]
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print("ready", flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    main()
