#!/usr/bin/env python3
"""A loopback HTTPS server for the download check: serves the files that a
routes table (JSON: raw request path -> {"file", "type"}) names, reading the
table again on each request so the test can change the answers.

Usage: setup_server.py <port> <certificate> <key> <routes.json>"""
import http.server
import json
import ssl
import sys

port, certificate, key, table = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(table, encoding="utf-8") as f:
            routes = json.load(f)
        route = routes.get(self.path)
        if route is None:
            self.send_error(404)
            return
        with open(route["file"], "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", route["type"])
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(certificate, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
server.serve_forever()
