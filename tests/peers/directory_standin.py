"""Company directory stand-in: a loopback HTTP server answering from a routes
file, for the company lookup's tests.

As a program:  directory_standin.py ROUTES LOG
  prints its base address ("http://127.0.0.1:PORT") on the first line of its
  output, then serves until it is terminated. ROUTES is a JSON file, read
  afresh at every request, mapping a request path (as sent, percent-encoded)
  to {"status": 200, "body": "...", "headers": {...}, "encoding": "utf-8"};
  a "{base}" in a body becomes the server's base address, and the body is
  sent in that encoding. Other paths answer 404. Each request's path is
  appended to LOG, one line each.

From a test: DirectoryStandin() starts the program, `route(...)` scripts an
answer, `requests()` lists the paths asked for, `stop()` ends it.
"""

import http.server
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import threading


class _Handler(http.server.BaseHTTPRequestHandler):
    routes_file = ""
    log_file = ""
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with _lock, open(self.log_file, "a", encoding="utf-8") as log:
            log.write(self.path + "\n")
        try:
            routes = json.loads(pathlib.Path(self.routes_file).read_text(encoding="utf-8"))
        except (OSError, ValueError):
            routes = {}
        route = routes.get(self.path)
        if route is None:
            route = {"status": 404, "body": "<html><body>No encontrado</body></html>"}
        base = f"http://{self.server.server_address[0]}:{self.server.server_address[1]}"
        body = route.get("body", "").replace("{base}", base).encode(route.get("encoding", "utf-8"))
        try:
            self.send_response(int(route.get("status", 200)))
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            for name, value in route.get("headers", {}).items():
                self.send_header(name, value.replace("{base}", base))
            self.end_headers()
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client went away


_lock = threading.Lock()


def serve(routes_file, log_file):
    _Handler.routes_file = routes_file
    _Handler.log_file = log_file
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _Handler)
    server.daemon_threads = True
    print(f"http://127.0.0.1:{server.server_address[1]}", flush=True)
    server.serve_forever()


class DirectoryStandin:
    """The stand-in as a child process of the test run."""

    def __init__(self):
        self._dir = tempfile.TemporaryDirectory(prefix="directorio-")
        self._routes = pathlib.Path(self._dir.name) / "routes.json"
        self._log = pathlib.Path(self._dir.name) / "requests.log"
        self.reset()
        self._proc = subprocess.Popen(
            [sys.executable, os.path.abspath(__file__), str(self._routes), str(self._log)],
            stdout=subprocess.PIPE, text=True)
        self.base = self._proc.stdout.readline().strip()
        if not self.base.startswith("http://"):
            self.stop()
            raise RuntimeError("the directory stand-in did not start")

    def reset(self):
        """No routes, no recorded requests."""
        self._table = {}
        self._routes.write_text("{}", encoding="utf-8")
        self._log.write_text("", encoding="utf-8")

    def route(self, path, body="", status=200, headers=None, encoding="utf-8"):
        self._table[path] = {"status": status, "body": body, "headers": headers or {}, "encoding": encoding}
        tmp = self._routes.with_suffix(".tmp")
        tmp.write_text(json.dumps(self._table), encoding="utf-8")
        tmp.replace(self._routes)

    def requests(self):
        return self._log.read_text(encoding="utf-8").splitlines()

    def stop(self):
        if self._proc.poll() is None:
            self._proc.terminate()
            self._proc.wait(timeout=10)
        self._proc.stdout.close()
        self._dir.cleanup()


if __name__ == "__main__":
    serve(sys.argv[1], sys.argv[2])
