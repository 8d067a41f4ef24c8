"""A loopback HTTP server for the grabber's outside check.

Usage: grabber_server.py PORT_FILE LOG_FILE FILES_DIR

Listens on 127.0.0.1 at a port the system picks (written to PORT_FILE once
it listens) and logs every event, one line each, in the order they happen:
  BEGIN <channel> <path> ua=<User-Agent or -> ims=<If-Modified-Since or ->
  END <channel> <path>         (logged just before the answer's last byte
                               leaves, so the client cannot have finished
                               the request, and started its next, earlier)
  CLOSED <channel> <path>      (the client closed the connection mid-body)
The channel is the path's first segment ("c0", "c1", "c2"; "-" otherwise).

Paths:
  /<ch>/file/<name>?delay=<ms>  the file FILES_DIR/<name>, after the delay
  /<ch>/slow                     a 10 MB body sent 1 KB every 50 ms
  /<ch>/flaky/<name>             the first request's connection is dropped
                                 without an answer, later ones get "ok"
  /<ch>/loop/a, /<ch>/loop/b     each redirects (302) to the other
  /<ch>/refresh                  a page whose meta refresh names itself
  /<ch>/trickle                  a 1 MB body sent one byte every 100 ms
"""
import http.server
import os
import sys
import threading
import time
import urllib.parse

port_file, log_file, files_dir = sys.argv[1:4]
lock = threading.Lock()
seen = {}


def log(line):
    with lock:
        with open(log_file, "a") as f:
            f.write(line + "\n")


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        parts = url.path.strip("/").split("/")
        channel = parts[0] if parts and parts[0].startswith("c") else "-"
        ua = self.headers.get("User-Agent", "-")
        ims = self.headers.get("If-Modified-Since", "-")
        log("BEGIN %s %s ua=%s ims=%s" % (channel, url.path, ua, ims))
        self.end_line = "END %s %s" % (channel, url.path)
        try:
            self.answer(parts[1] if len(parts) > 1 else "", parts, url)
            self.log_end()
        except (BrokenPipeError, ConnectionResetError):
            log("CLOSED %s %s" % (channel, url.path))

    def log_end(self):
        if self.end_line:
            log(self.end_line)
            self.end_line = None

    def write_body(self, body):
        # The end is logged before the last byte goes: a client that counts
        # its requests one after the other never shows as two at once.
        if not body:
            self.log_end()
            self.end_headers()
            return
        self.end_headers()
        self.wfile.write(body[:-1])
        self.wfile.flush()
        self.log_end()
        self.wfile.write(body[-1:])

    def send_error(self, *args, **kwargs):
        self.log_end()
        super().send_error(*args, **kwargs)

    def answer(self, kind, parts, url):
        query = urllib.parse.parse_qs(url.query)
        if kind == "file":
            time.sleep(int(query.get("delay", ["150"])[0]) / 1000.0)
            with open(os.path.join(files_dir, os.path.basename(parts[2])), "rb") as f:
                body = f.read()
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(body)))
            self.write_body(body)
        elif kind == "slow":
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(10 << 20))
            self.end_headers()
            for _ in range(10 << 10):
                self.wfile.write(b"x" * 1024)
                self.wfile.flush()
                time.sleep(0.05)
        elif kind == "flaky":
            with lock:
                count = seen.get(url.path, 0)
                seen[url.path] = count + 1
            if count == 0:
                self.close_connection = True
                self.log_end()
                self.connection.shutdown(2)
                return
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", "2")
            self.write_body(b"ok")
        elif kind == "loop":
            other = "b" if parts[-1] == "a" else "a"
            self.send_response(302)
            self.send_header("Location", "/%s/loop/%s" % (parts[0], other))
            self.send_header("Content-Length", "0")
            self.write_body(b"")
        elif kind == "refresh":
            body = ('<html><head><meta http-equiv="refresh" content="0;url=/%s/refresh">'
                    '</head><body><div id="text">again</div></body></html>' % parts[0]).encode()
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            self.write_body(body)
        elif kind == "trickle":
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(1 << 20))
            self.end_headers()
            for _ in range(1 << 20):
                self.wfile.write(b"x")
                self.wfile.flush()
                time.sleep(0.1)
        else:
            self.send_error(404)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
with open(port_file + ".new", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(port_file + ".new", port_file)
server.serve_forever()
