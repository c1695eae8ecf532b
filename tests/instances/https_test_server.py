#!/usr/bin/python3
"""HTTPS server on 127.0.0.1 for the update and heartbeat tests.

Usage: https_test_server.py CERT KEY ROUTES RECORD

Prints the port it listens on, then serves until killed. ROUTES is re-read for
every request; each line is tab-separated:
    PATH STATUS MODE ARG HEXBODY
MODE is "normal", "stall" (accept, send nothing for ARG seconds), "hold"
(send nothing until the path's route is no longer "hold", then answer as it
says), "trickle" (announce ARG bytes, send one every 20 ms) or "nolength"
(ARG bytes of 'x' without a Content-Length). Unknown paths get 404.
Every request is appended to RECORD before it is answered, one line:
    METHOD PATH HEXBODY HEXHEADERS     (headers as "Name: value\n" lines)
"""
import http.server
import socketserver
import ssl
import sys
import time


def load_routes(path):
    routes = {}
    try:
        with open(path, encoding="ascii") as f:
            for line in f:
                fields = line.rstrip("\n").split("\t")
                if len(fields) == 5:
                    routes[fields[0]] = (int(fields[1]), fields[2], int(fields[3]),
                                         bytes.fromhex(fields[4]))
    except FileNotFoundError:
        pass
    return routes


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        headers = "".join(f"{k}: {v}\n" for k, v in self.headers.items())
        record = "\t".join([self.command, self.path, body.hex(),
                            headers.encode().hex()]) + "\n"
        with open(self.server.record_path, "a", encoding="ascii") as f:
            f.write(record)
        route = load_routes(self.server.routes_path).get(self.path)
        if route is None:
            route = (404, "normal", 0, b"not found")
        status, mode, arg, payload = route
        while mode == "hold":
            time.sleep(0.02)
            status, mode, arg, payload = load_routes(self.server.routes_path).get(self.path, route)
        if mode == "stall":
            time.sleep(arg)
            return
        self.send_response(status)
        if mode == "trickle":
            self.send_header("Content-Length", str(arg))
            self.end_headers()
            for _ in range(arg):
                self.wfile.write(b"x")
                self.wfile.flush()
                time.sleep(0.02)
            return
        if mode == "nolength":
            self.end_headers()
            chunk = b"x" * 65536
            sent = 0
            while sent < arg:
                self.wfile.write(chunk)
                sent += len(chunk)
            return
        if status != 204:
            self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        if status != 204:
            self.wfile.write(payload)

    do_GET = handle_any
    do_POST = handle_any


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # clients that hang up early are part of the tests

    def finish_request(self, request, client_address):
        # The handshake runs on the request's own thread, so a client that
        # rejects the certificate never holds up the others.
        try:
            tls = self.tls.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        super().finish_request(tls, client_address)


def main():
    cert, key, routes, record = sys.argv[1:5]
    server = Server(("127.0.0.1", 0), Handler)
    server.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    server.tls.load_cert_chain(cert, key)
    server.routes_path = routes
    server.record_path = record
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
