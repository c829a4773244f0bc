"""A CRM stand-in on loopback: OAuth 2.0 authorisation and token endpoints,
the REST paths the CRM link calls, scriptable answers and a record of every
request.

In-process use (tests):

    crm = CrmStandin(auto_consent=True).start()
    crm.queue("/users.me", Answer(429), Answer(200, json={"data": {}}))
    ...
    crm.requests_to("/users.me")      # what arrived, in order
    crm.stop()

As a script: `python3 crm_standin.py --port N` prints its address and serves
until killed.

Addresses: the OAuth endpoints are "/oauth2/authorize" and
"/oauth2/access_token"; the API root is the server's root and the second API
root is the root followed by "/api2". A page "/final" stands for the
publisher's page shown after consent.

Authorisation: a registered client (client id, secret, redirect address).
"/oauth2/authorize" checks the client id and shows a consent page with an
"Autorizar" link (id "aceptar") and a "Denegar" link (id "denegar"); with
auto_consent it redirects at once. Consent redirects to the registered
redirect address with "code" and "state" (refusal: "error=access_denied").

Tokens: the token endpoint takes a form-encoded or JSON body; the client may
authenticate in the body (client_id, client_secret) or with HTTP Basic.
Codes are single-use; every grant issues a new access token (valid for
`token_lifetime` seconds) and a new refresh token, and invalidates the
refresh token it consumed (rotation). The REST paths want a valid access
token in "Authorization", bare or after "Bearer ", and answer 401 otherwise.

Scripting: `queue(path, *answers)` puts answers in front of a path's normal
behaviour, consumed one per request; `always(path, answer)` replaces the
path's behaviour until `clear_script()`. An Answer has a status, a JSON or raw
body, headers, a delay before answering, or `drop` to close the connection
without answering.

Events: `on_arrival(path, action)` runs `action(request)` when the next
request to the path arrives, before it is answered, while its sender waits
for the answer; `wait_for_requests(path, count)` returns once that many
requests to the path have arrived. Tests act at these points instead of
after a guessed time.
"""

from __future__ import annotations

import argparse
import base64
import collections
import dataclasses
import html
import http.server
import json
import secrets
import socket
import sys
import threading
import time
import urllib.parse
from typing import Any

JSON_TYPE = "application/json"


@dataclasses.dataclass
class Answer:
    """One scripted answer."""

    status: int = 200
    json: Any = None
    body: bytes | str | None = None
    headers: dict[str, str] = dataclasses.field(default_factory=dict)
    delay: float = 0.0
    drop: bool = False

    def payload(self) -> tuple[bytes, str | None]:
        if self.body is not None:
            raw = self.body.encode() if isinstance(self.body, str) else self.body
            return raw, None
        if self.json is not None:
            return json.dumps(self.json).encode(), JSON_TYPE
        return b"", None


@dataclasses.dataclass
class Recorded:
    """One request as it arrived."""

    method: str
    path: str
    query: str
    headers: list[tuple[str, str]]
    body: bytes
    time: float  # time.monotonic() at arrival
    connection: int  # sequence number of the TCP connection it came on

    def header(self, name: str) -> str | None:
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None

    def header_names(self) -> list[str]:
        return [key for key, _ in self.headers]

    @property
    def args(self) -> dict[str, str]:
        return dict(urllib.parse.parse_qsl(self.query, keep_blank_values=True))

    def json(self) -> Any:
        return json.loads(self.body)

    def form(self) -> list[tuple[str, str]]:
        return urllib.parse.parse_qsl(self.body.decode(), keep_blank_values=True)


@dataclasses.dataclass
class Client:
    client_id: str
    client_secret: str
    redirect_uri: str


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A client that drops its connection on purpose (a time-out test) is
        # no fault of the stand-in's.
        if isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError)):
            return
        super().handle_error(request, client_address)


class CrmStandin:
    """The stand-in's state and its server. Thread-safe."""

    def __init__(self, *, client_id="cid", client_secret="csecret",
                 redirect_uri="http://127.0.0.1:5000/callback",
                 auto_consent=False, token_lifetime=3600, port=0):
        self._lock = threading.RLock()
        self.clients: dict[str, Client] = {}
        self.register_client(client_id, client_secret, redirect_uri)
        self.auto_consent = auto_consent
        self.token_lifetime = token_lifetime
        self.requests: list[Recorded] = []
        self.user = {"id": "u-1", "first_name": "Ana", "last_name": "Prueba",
                     "email": "ana@example.com"}
        self.custom_fields: list[dict] = []
        self.records: dict[str, dict[str, dict]] = collections.defaultdict(dict)
        self.links: list[tuple[str, Any]] = []
        self.booked: list[tuple[str, str]] = []
        self._codes: dict[str, tuple[str, str]] = {}       # code -> (client id, state)
        self._tickets: dict[str, tuple[str, str]] = {}     # consent ticket -> (client id, state)
        self._access: dict[str, float] = {}                # access token -> expiry (monotonic)
        self._refresh: set[str] = set()
        self._queues: dict[str, collections.deque] = collections.defaultdict(collections.deque)
        self._arrival_actions: dict[str, collections.deque] = collections.defaultdict(collections.deque)
        self._arrived = threading.Condition(self._lock)
        self._always: dict[str, Answer] = {}
        self._connections = 0
        self._port = port
        self._server: _Server | None = None
        self._thread: threading.Thread | None = None

    # -- life --------------------------------------------------------------

    def start(self) -> "CrmStandin":
        handler = type("Handler", (_Handler,), {"standin": self})
        self._server = _Server(("127.0.0.1", self._port), handler)
        self._server.daemon_threads = True
        self._thread = threading.Thread(target=self._server.serve_forever, kwargs={"poll_interval": 0.05},
                                        daemon=True)
        self._thread.start()
        return self

    def stop(self) -> None:
        if self._server:
            self._server.shutdown()
            self._server.server_close()
            self._server = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    @property
    def port(self) -> int:
        return self._server.server_address[1]

    @property
    def url(self) -> str:
        """The server's root: web host and API root."""
        return f"http://127.0.0.1:{self.port}"

    @property
    def url2(self) -> str:
        """The second API root."""
        return self.url + "/api2"

    @property
    def final_url(self) -> str:
        return self.url + "/final"

    # -- clients and tokens ------------------------------------------------

    def register_client(self, client_id, client_secret, redirect_uri):
        with self._lock:
            self.clients[client_id] = Client(client_id, client_secret, redirect_uri)

    def issue_tokens(self, lifetime: float | None = None) -> tuple[str, str]:
        """A fresh valid (access, refresh) pair, as a grant would give."""
        with self._lock:
            access = "at-" + secrets.token_urlsafe(12)
            refresh = "rt-" + secrets.token_urlsafe(12)
            life = self.token_lifetime if lifetime is None else lifetime
            self._access[access] = time.monotonic() + life
            self._refresh.add(refresh)
            return access, refresh

    def access_valid(self, token: str) -> bool:
        with self._lock:
            expiry = self._access.get(token)
            return expiry is not None and expiry > time.monotonic()

    def refresh_valid(self, token: str) -> bool:
        with self._lock:
            return token in self._refresh

    def expire_access_tokens(self) -> None:
        """Every access token issued so far is refused from now on."""
        with self._lock:
            self._access.clear()

    def revoke_refresh_tokens(self) -> None:
        with self._lock:
            self._refresh.clear()

    # -- scripting and record ----------------------------------------------

    def queue(self, path: str, *answers: Answer) -> None:
        with self._lock:
            self._queues[_norm(path)].extend(answers)

    def always(self, path: str, answer: Answer) -> None:
        with self._lock:
            self._always[_norm(path)] = answer

    def clear_script(self) -> None:
        with self._lock:
            self._queues.clear()
            self._always.clear()

    def on_arrival(self, path: str, action) -> None:
        """`action(request)` runs when the next request to `path` arrives,
        before it is answered; one action per request, in order."""
        with self._lock:
            self._arrival_actions[_norm(path)].append(action)

    def wait_for_requests(self, path: str, count: int = 1, timeout: float = 30) -> bool:
        """True once `count` requests to `path` have arrived (since the last
        `clear_requests()`); False when `timeout` seconds pass first."""
        with self._arrived:
            return self._arrived.wait_for(lambda: len(self.requests_to(path)) >= count, timeout)

    def pending(self, path: str) -> int:
        """Queued answers not used yet."""
        with self._lock:
            return len(self._queues.get(_norm(path), ()))

    def requests_to(self, path: str) -> list[Recorded]:
        with self._lock:
            return [r for r in self.requests if r.path == _norm(path)]

    def clear_requests(self) -> None:
        with self._lock:
            self.requests.clear()

    def _scripted(self, path: str) -> Answer | None:
        with self._lock:
            waiting = self._queues.get(path)
            if waiting:
                return waiting.popleft()
            return self._always.get(path)

    def _arrive(self, req: Recorded) -> None:
        """Records the request, then runs its arrival action."""
        with self._arrived:
            self.requests.append(req)
            self._arrived.notify_all()
            actions = self._arrival_actions.get(req.path)
            action = actions.popleft() if actions else None
        if action:
            action(req)

    def _new_connection(self) -> int:
        with self._lock:
            self._connections += 1
            return self._connections

    # -- default behaviour -------------------------------------------------

    def _answer(self, req: Recorded) -> Answer:
        path = req.path
        if path == "/oauth2/authorize":
            return self._authorize(req)
        if path == "/oauth2/consent":
            return self._consent(req)
        if path == "/oauth2/access_token":
            return self._token(req)
        if path == "/final":
            return _page(200, "Listo", "Autorización terminada")
        if path.startswith("/api2/"):
            rest = path[len("/api2/"):]
            if rest == "quotations.download":
                return self._authorised(req, self._quotation)
            return _errors(404, "Not found")
        name = path.lstrip("/")
        if name == "users.me":
            return self._authorised(req, lambda r: Answer(200, json={"data": self.user}))
        if name == "customFieldDefinitions.list":
            return self._authorised(req, self._custom_fields)
        if name == "invoices.book":
            return self._authorised(req, self._book)
        kind, _, action = name.rpartition(".")
        handlers = {"info": self._info, "add": self._add, "update": self._update,
                    "list": self._list, "linkToCompany": self._link}
        if kind and action in handlers and req.method == "POST":
            return self._authorised(req, lambda r: handlers[action](kind, r))
        return _errors(404, "Not found")

    def _authorize(self, req: Recorded) -> Answer:
        args = req.args
        client = self.clients.get(args.get("client_id", ""))
        if args.get("response_type") != "code" or client is None:
            return _page(400, "Error", "invalid_request: unknown client or response type")
        state = args.get("state", "")
        if self.auto_consent:
            return self._grant_redirect(client, state)
        ticket = secrets.token_urlsafe(8)
        with self._lock:
            self._tickets[ticket] = (client.client_id, state)
        allow = f"/oauth2/consent?ticket={ticket}&decision=allow"
        deny = f"/oauth2/consent?ticket={ticket}&decision=deny"
        body = (f"<p>La aplicación {html.escape(client.client_id)} pide acceso.</p>"
                f'<p><a id="aceptar" href="{html.escape(allow)}">Autorizar</a> '
                f'<a id="denegar" href="{html.escape(deny)}">Denegar</a></p>')
        return _page(200, "Consentimiento", body)

    def _consent(self, req: Recorded) -> Answer:
        args = req.args
        with self._lock:
            found = self._tickets.pop(args.get("ticket", ""), None)
        if found is None:
            return _page(400, "Error", "unknown consent ticket")
        client = self.clients[found[0]]
        if args.get("decision") != "allow":
            query = urllib.parse.urlencode({"error": "access_denied", "state": found[1]})
            return Answer(302, headers={"Location": f"{client.redirect_uri}?{query}"})
        return self._grant_redirect(client, found[1])

    def _grant_redirect(self, client: Client, state: str) -> Answer:
        code = "code-" + secrets.token_urlsafe(12)
        with self._lock:
            self._codes[code] = (client.client_id, state)
        query = urllib.parse.urlencode({"code": code, "state": state})
        return Answer(302, headers={"Location": f"{client.redirect_uri}?{query}"})

    def _token(self, req: Recorded) -> Answer:
        if req.method != "POST":
            return _oauth_error(405, "invalid_request")
        ctype = (req.header("Content-Type") or "").split(";")[0].strip()
        try:
            if ctype == JSON_TYPE:
                fields = {k: str(v) for k, v in req.json().items()}
            else:
                fields = dict(req.form())
        except (ValueError, AttributeError, UnicodeDecodeError):
            return _oauth_error(400, "invalid_request")
        client_id, secret = fields.get("client_id"), fields.get("client_secret")
        auth = req.header("Authorization") or ""
        if auth.startswith("Basic "):
            try:
                pair = base64.b64decode(auth[6:]).decode()
                client_id, _, secret = (urllib.parse.unquote(p) for p in pair.partition(":"))
            except ValueError:
                return _oauth_error(401, "invalid_client")
        client = self.clients.get(client_id or "")
        if client is None or not secrets.compare_digest(client.client_secret, secret or ""):
            return _oauth_error(401, "invalid_client")
        grant = fields.get("grant_type")
        with self._lock:
            if grant == "authorization_code":
                found = self._codes.pop(fields.get("code", ""), None)
                if found is None or found[0] != client.client_id:
                    return _oauth_error(400, "invalid_grant")
                redirect = fields.get("redirect_uri")
                if redirect is not None and redirect != client.redirect_uri:
                    return _oauth_error(400, "invalid_grant")
            elif grant == "refresh_token":
                old = fields.get("refresh_token", "")
                if old not in self._refresh:
                    return _oauth_error(400, "invalid_grant")
                self._refresh.discard(old)
            else:
                return _oauth_error(400, "unsupported_grant_type")
            access, refresh = self.issue_tokens()
        return Answer(200, json={"token_type": "Bearer", "expires_in": self.token_lifetime,
                                 "access_token": access, "refresh_token": refresh})

    def _authorised(self, req: Recorded, handler) -> Answer:
        token = req.header("Authorization") or ""
        if token.startswith("Bearer "):
            token = token[len("Bearer "):]
        if not self.access_valid(token):
            return _errors(401, "Unauthorized")
        return handler(req)

    def _custom_fields(self, req: Recorded) -> Answer:
        try:
            page = req.json().get("page", {})
            size, number = int(page.get("size", 20)), int(page.get("number", 1))
        except (ValueError, AttributeError):
            return _errors(400, "Invalid request body")
        items = sorted(self.custom_fields, key=lambda item: str(item.get("label", "")))
        start = (number - 1) * size
        return Answer(200, json={"data": items[start:start + size]})

    def _info(self, kind: str, req: Recorded) -> Answer:
        try:
            ident = req.json().get("id")
        except (ValueError, AttributeError):
            return _errors(400, "Invalid request body")
        record = self.records[kind].get(str(ident))
        if record is None:
            return _errors(404, f"{kind} not found")
        return Answer(200, json={"data": record})

    def _add(self, kind: str, req: Recorded) -> Answer:
        try:
            record = req.json()
            if not isinstance(record, dict):
                raise ValueError
        except ValueError:
            return _errors(400, "Invalid JSON body")
        ident = secrets.token_hex(8)
        with self._lock:
            self.records[kind][ident] = {"id": ident, **record}
        return Answer(201, json={"data": {"type": kind, "id": ident}})

    def _update(self, kind: str, req: Recorded) -> Answer:
        try:
            change = req.json()
            ident = str(change["id"])
        except (ValueError, KeyError, TypeError):
            return _errors(400, "Invalid JSON body")
        with self._lock:
            record = self.records[kind].get(ident)
            if record is None:
                return _errors(404, f"{kind} not found")
            record.update(change)
        return Answer(204)

    def _list(self, kind: str, req: Recorded) -> Answer:
        try:
            body = req.json()
            term = str(body.get("filter", {}).get("term", "")).lower()
            page = body.get("page", {})
            size, number = int(page.get("size", 20)), int(page.get("number", 1))
        except (ValueError, AttributeError):
            return _errors(400, "Invalid request body")
        found = [r for r in self.records[kind].values()
                 if term in json.dumps(r, ensure_ascii=False).lower()]
        start = (number - 1) * size
        return Answer(200, json={"data": found[start:start + size]})

    def _link(self, kind: str, req: Recorded) -> Answer:
        with self._lock:
            self.links.append((kind, req.form() if req.body else []))
        return Answer(204)

    def _book(self, req: Recorded) -> Answer:
        fields = dict(req.form())
        if "id" not in fields or "on" not in fields:
            return _errors(400, "id and on are required")
        with self._lock:
            self.booked.append((fields["id"], fields["on"]))
        return Answer(204)

    def _quotation(self, req: Recorded) -> Answer:
        fields = dict(req.form())
        if "id" not in fields:
            return _errors(400, "id is required")
        return Answer(200, json={"data": {
            "location": f"{self.url}/files/{fields['id']}.{fields.get('format', 'pdf')}",
            "expires": "2030-01-01T00:00:00+00:00"}})


def _norm(path: str) -> str:
    return path if path.startswith("/") else "/" + path


def _page(status: int, title: str, body: str) -> Answer:
    text = (f"<!DOCTYPE html><html><head><meta charset='utf-8'><title>{html.escape(title)}"
            f"</title></head><body>{body}</body></html>")
    return Answer(status, body=text.encode(), headers={"Content-Type": "text/html; charset=utf-8"})


def _errors(status: int, title: str) -> Answer:
    return Answer(status, json={"errors": [{"code": status, "title": title, "status": status}]})


def _oauth_error(status: int, error: str) -> Answer:
    return Answer(status, json={"error": error})


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # keep-alive
    standin: CrmStandin

    def setup(self):
        super().setup()
        self.connection_number = self.standin._new_connection()

    def log_message(self, format, *args):  # quiet
        pass

    def _read_body(self) -> bytes:
        if (self.headers.get("Transfer-Encoding") or "").lower() == "chunked":
            chunks = []
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    break
                chunks.append(self.rfile.read(size))
                self.rfile.readline()
            return b"".join(chunks)
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def _handle(self):
        parts = urllib.parse.urlsplit(self.path)
        req = Recorded(self.command, parts.path, parts.query, list(self.headers.items()),
                       self._read_body(), time.monotonic(), self.connection_number)
        self.standin._arrive(req)
        answer = self.standin._scripted(req.path) or self.standin._answer(req)
        if answer.delay:
            time.sleep(answer.delay)
        if answer.drop:
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            return
        payload, ctype = answer.payload()
        self.send_response(answer.status)
        headers = {k.lower(): (k, v) for k, v in answer.headers.items()}
        if ctype and "content-type" not in headers:
            self.send_header("Content-Type", ctype)
        for key, value in headers.values():
            self.send_header(key, value)
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(payload)

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = _handle


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description="CRM stand-in on 127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--client-id", default="cid")
    parser.add_argument("--client-secret", default="csecret")
    parser.add_argument("--redirect-uri", default="http://127.0.0.1:5000/callback")
    parser.add_argument("--auto-consent", action="store_true")
    opts = parser.parse_args(argv)
    standin = CrmStandin(client_id=opts.client_id, client_secret=opts.client_secret,
                         redirect_uri=opts.redirect_uri, auto_consent=opts.auto_consent,
                         port=opts.port).start()
    print(standin.url, flush=True)
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        pass
    finally:
        standin.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
