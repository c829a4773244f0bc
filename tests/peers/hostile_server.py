"""A loopback HTTP server that misbehaves on purpose, for the tests of the
bounds a client keeps: every request, whatever its path, meets one of

    "endless"  200 with a chunked body that never ends;
    "bomb"     200 with a small gzip body that inflates to `inflated` bytes
               (default 64 MiB) of blanks;
    "silent"   the request is read and never answered.

    with HostileServer("bomb") as server:
        ... server.url ...                 # "http://127.0.0.1:PORT"
        server.requests                    # paths asked for, in order

It serves on threads of the test's own process until stop() (the end of
the "with" block), which also releases every request still held.
"""

import functools
import http.server
import threading
import zlib


@functools.lru_cache
def _bomb(size):
    compressor = zlib.compressobj(9, zlib.DEFLATED, 16 + zlib.MAX_WBITS)
    block = b" " * (1 << 20)
    parts = [compressor.compress(block) for _ in range(size // len(block))]
    parts.append(compressor.compress(b" " * (size % len(block))))
    parts.append(compressor.flush())
    return b"".join(parts)


class HostileServer:
    def __init__(self, mode, inflated=64 << 20):
        if mode not in ("endless", "bomb", "silent"):
            raise ValueError(mode)
        self.mode = mode
        self.requests = []
        self._released = threading.Event()
        self._body = _bomb(inflated) if mode == "bomb" else b""
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def _any(self):
                owner.requests.append(self.path)
                length = int(self.headers.get("Content-Length") or 0)
                if length:
                    self.rfile.read(length)
                try:
                    getattr(owner, "_" + owner.mode)(self)
                except (BrokenPipeError, ConnectionResetError):
                    pass  # the client gave up, as it should

            do_GET = do_POST = _any

        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self._server.daemon_threads = True
        self._thread = threading.Thread(target=self._server.serve_forever, kwargs={"poll_interval": 0.05},
                                        daemon=True)

    @property
    def url(self):
        return f"http://127.0.0.1:{self._server.server_address[1]}"

    def start(self):
        self._thread.start()
        return self

    def stop(self):
        self._released.set()
        self._server.shutdown()
        self._server.server_close()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def _endless(self, handler):
        handler.send_response(200)
        handler.send_header("Content-Type", "application/json")
        handler.send_header("Transfer-Encoding", "chunked")
        handler.end_headers()
        chunk = b"%x\r\n%s\r\n" % (1 << 16, b"[" * (1 << 16))
        while not self._released.is_set():
            handler.wfile.write(chunk)

    def _bomb(self, handler):
        handler.send_response(200)
        handler.send_header("Content-Type", "application/json")
        handler.send_header("Content-Encoding", "gzip")
        handler.send_header("Content-Length", str(len(self._body)))
        handler.end_headers()
        handler.wfile.write(self._body)

    def _silent(self, handler):
        self._released.wait()


__all__ = ["HostileServer"]
