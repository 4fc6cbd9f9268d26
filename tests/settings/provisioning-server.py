#!/usr/bin/env python3
# HTTPS for the provisioning tests, on 127.0.0.1: the files of a folder, a few fixed answers, and a second port whose
# certificate the phone does not trust. Prints "ready" once both ports listen.
import http.server
import os
import ssl
import sys
import threading

folder, port, cert, key, other_port, other_cert, other_key = sys.argv[1:8]
BIG = 1024 * 1024 + 1


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, code, body=b"", headers=(), length=True):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        if length:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = self.path.split("?")[0]
        if path.startswith("/status/"):
            return self.answer(int(path[len("/status/"):]), b"erro\n")
        if path == "/redirect-http":
            return self.answer(302, headers=[("Location", "http://127.0.0.1:18444/bom.ini")])
        if path == "/redirect-https":
            return self.answer(302, headers=[("Location", "https://127.0.0.1:%s/bom.ini" % port)])
        if path in ("/big-declared", "/big-undeclared"):
            body = b"[VONTEL]\n" + b";" * BIG
            # HTTP/1.0: without a length the body ends when the connection closes.
            return self.answer(200, body, length=path == "/big-declared")
        name = os.path.join(folder, os.path.basename(path))
        if not os.path.isfile(name):
            return self.answer(404, b"nada\n")
        with open(name, "rb") as f:
            self.answer(200, f.read())


def server(port, cert, key):
    httpd = http.server.ThreadingHTTPServer(("127.0.0.1", int(port)), Handler)
    # Clients that hang up (too big, untrusted) are what the tests want.
    httpd.handle_error = lambda request, address: None
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    httpd.socket = context.wrap_socket(httpd.socket, server_side=True)
    return httpd


trusted = server(port, cert, key)
other = server(other_port, other_cert, other_key)
threading.Thread(target=other.serve_forever, daemon=True).start()
print("ready", flush=True)
trusted.serve_forever()
