"""A loopback HTTPS server for one model file, run as its own process by the end-to-end tests:
/<name> serves the file at full speed, /slow/<name> a few kilobytes a second (a download that can
be interrupted). Each request is logged as a line "GET <path> <bytes sent>" once it ends.

    model_server.py <folder> <certificate> <key> <port file>

The port it listens on is written to the port file once it accepts connections."""

import http.server
import os
import ssl
import sys
import time

SLOW_CHUNK = 4096
SLOW_PAUSE = 0.5


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        slow = self.path.startswith("/slow/")
        name = self.path[len("/slow/"):] if slow else self.path[1:]
        path = os.path.join(self.server.folder, os.path.basename(name))
        if "/" in name or not os.path.isfile(path):
            self.send_error(404)
            return
        size = os.path.getsize(path)
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(size))
        self.end_headers()
        sent = 0
        try:
            with open(path, "rb") as f:
                while True:
                    chunk = f.read(SLOW_CHUNK if slow else 1 << 20)
                    if not chunk:
                        break
                    self.wfile.write(chunk)
                    self.wfile.flush()
                    sent += len(chunk)
                    if slow:
                        time.sleep(SLOW_PAUSE)  # the throttle itself, not a wait on anything
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass
        finally:
            sys.stdout.write(f"GET {self.path} {sent}\n")
            sys.stdout.flush()

    def log_message(self, *args):
        pass


def main():
    folder, cert, key, port_file = sys.argv[1:5]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.folder = folder
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(port_file + ".tmp", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
