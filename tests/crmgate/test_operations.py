"""The CRM REST operations of crmgate against the CRM stand-in: paths,
bodies, results, the refresh rule, the 429 pause, lasterror and estado, the
bound on attempts, time-outs and the kept-alive connection."""

import contextlib
import gzip
import json
import time
import urllib.parse

import pytest

from peers.crm_standin import Answer
from peers.hostile_server import HostileServer

FIELD_LIST = "/customFieldDefinitions.list"
REFUSED_REFRESH = "Fallo Refresco 401"
BAD_LIST_REQUEST = "Bad Request, the request contains invalid data or references non-existing resources"


def fields(n, contexts=("company", "contact")):
    """n custom-field definitions whose labels sort in creation order."""
    return [{"id": f"cf-{i:03}", "label": f"campo {i:03}", "type": "single_line",
             "context": contexts[i % len(contexts)], "extra": {"i": i}} for i in range(n)]


def errors(status, title):
    return Answer(status, json={"errors": [{"code": status, "title": title}]})


def pages_asked(crm):
    return [r.json()["page"]["number"] for r in crm.requests_to(FIELD_LIST)]


def refuse_next_refresh(crm):
    """The access token stops being accepted and the token endpoint refuses
    the refresh with an error in a 200 answer."""
    crm.expire_access_tokens()
    crm.queue("/oauth2/access_token", Answer(200, json={"error": "invalid_grant"}))


# -- teamlistalibre ---------------------------------------------------------

@pytest.mark.parametrize("total, pages", [(120, [1, 2, 3]), (100, [1, 2, 3]), (49, [1])])
def test_teamlistalibre_walks_pages_until_a_short_one(gate, crm, total, pages):
    crm.custom_fields = fields(total)
    result = gate.teamlistalibre()
    assert pages_asked(crm) == pages
    assert result == [f for f in fields(total) if f["context"] == "company"]
    first = crm.requests_to(FIELD_LIST)[0]
    assert first.body == b'{"page": {"size": 50, "number": 1}, "sort": [{"field": "label"}]}'
    assert first.header("Content-Type") == "application/json"
    assert first.header("Authorization") == gate.codigotoken["Authorization"]


def test_teamlistalibre_429_on_page_2_pauses_and_asks_page_2_again(gate, crm):
    crm.custom_fields = fields(120)
    crm.queue(FIELD_LIST, Answer(200, json={"data": fields(120)[:50]}), errors(429, "Too Many Requests"))
    assert len(gate.teamlistalibre("company")) == 60
    assert pages_asked(crm) == [1, 2, 2, 3]
    sent = crm.requests_to(FIELD_LIST)
    assert sent[2].time - sent[1].time >= 0.2  # pausa_429 of the test settings


def test_teamlistalibre_bounds_attempts_per_page_not_per_walk(gate, crm):
    """Each page may use up to `intentos` attempts, however many pages
    the listing has."""
    crm.custom_fields = fields(160)
    for n in range(4):
        crm.queue(FIELD_LIST, errors(500, "busy"), errors(503, "busy"),
                  Answer(200, json={"data": fields(160)[50 * n:50 * n + 50]}))
    assert gate.teamlistalibre() == [f for f in fields(160) if f["context"] == "company"]
    assert pages_asked(crm) == [1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4]  # 12 attempts, 5 allowed per page


def test_teamlistalibre_ends_when_the_server_ignores_the_page_number(gate, crm):
    crm.always(FIELD_LIST, Answer(200, json={"data": fields(50)}))
    assert gate.teamlistalibre() is None
    assert pages_asked(crm) == [1, 2]
    assert "teamlistalibre" in gate.lasterror and "2" in gate.lasterror


def test_teamlistalibre_bounds_the_pages_of_one_listing(crm, config_ini, token_file, crmgate_module):
    crm.write_settings(paginas_lista=4)
    token_file(*crm.issue_tokens())
    gate = crmgate_module.crmgate()
    crm.custom_fields = fields(1000)
    assert gate.teamlistalibre() is None
    assert pages_asked(crm) == [1, 2, 3, 4]
    assert "teamlistalibre" in gate.lasterror and "4" in gate.lasterror


@pytest.mark.parametrize("context, expected", [("contact", 1), ("deal", 0)])
def test_teamlistalibre_keeps_only_its_context(gate, crm, context, expected):
    crm.custom_fields = fields(3)  # company, contact, company
    result = gate.teamlistalibre(context=context)
    assert result == [f for f in fields(3) if f["context"] == context]
    assert len(result) == expected and result is not None


# -- read operations ---------------------------------------------------------

def test_teaminfo_without_record_kind_sends_nothing(gate, crm):
    assert gate.teaminfo() == ["projects", "invoices"]
    assert gate.teaminfo(None, "c-1") == ["projects", "invoices"]
    assert crm.requests == []


@pytest.mark.parametrize("answer, result, lasterror", [
    (None, {"id": "c-1", "zeta": 1, "alfa": "ñ"}, None),          # the stored record, CRM key order
    (Answer(200, json={"data": {}}), None, None),                 # empty data
    (Answer(404, json={"errors": [{"title": "no existe"}, {"title": "otro"}]}), None, "no existe"),
    (errors(500, "Internal"), None, "Internal"),
])
def test_teaminfo_one_request_and_its_outcome(gate, crm, answer, result, lasterror):
    crm.records["companies"]["c-1"] = {"id": "c-1", "zeta": 1, "alfa": "ñ"}
    if answer:
        crm.queue("/companies.info", answer)
    got = gate.teaminfo(identi="c-1", cual="companies")
    assert got == result
    if isinstance(result, dict):
        assert list(got) == ["id", "zeta", "alfa"]
    assert getattr(gate, "lasterror", None) == lasterror
    [sent] = crm.requests_to("/companies.info")
    assert sent.json() == {"id": "c-1"}


def test_teaminfo_429_pauses_then_fails_without_a_second_request(gate, crm):
    crm.queue("/companies.info", errors(429, "Too Many Requests"))
    started = time.monotonic()
    assert gate.teaminfo("companies", "c-1") is None
    assert time.monotonic() - started >= 0.2
    assert gate.lasterror == "Too Many Requests"
    assert len(crm.requests_to("/companies.info")) == 1


def test_teaminfo_accepted_refresh_ends_with_the_401_error(gate, crm):
    crm.expire_access_tokens()
    assert gate.teaminfo("companies", "c-1") is None
    assert gate.lasterror == "Unauthorized"
    assert len(crm.requests_to("/companies.info")) == 1
    assert crm.access_valid(gate.codigotoken["Authorization"])  # the token was renewed


@pytest.mark.parametrize("data", [{"id": "u-1", "first_name": "Ana"}, {}])
def test_teamuserme_returns_data_even_empty(gate, crm, data):
    crm.queue("/users.me", errors(429, "Too Many Requests"), Answer(200, json={"data": data}))
    assert gate.teamuserme() == data
    assert [r.body for r in crm.requests_to("/users.me")] == [b"", b""]


def test_teamlista_sends_the_filter_and_returns_one_page(gate, crm):
    crm.records["companies"] = {"1": {"id": "1", "name": "Acme"}, "2": {"id": "2", "name": "Otra"}}
    filtro = gate.teamfiltro("acme")
    assert filtro == {"filter": {"term": "acme"}, "page": {"size": 50, "number": 1}, "sort": [{"field": "name"}]}
    assert gate.teamlista(filtro=filtro, cual="companies") == [{"id": "1", "name": "Acme"}]
    assert gate.teamlista("companies", gate.teamfiltro("nadie")) is None
    assert crm.requests_to("/companies.list")[0].body == json.dumps(filtro).encode()
    assert filtro == gate.teamfiltro("acme")  # not changed by the call


def test_teamlista_tests_the_status_before_reading_json(gate, crm):
    crm.records["companies"]["1"] = {"id": "1", "name": "Acme"}
    crm.queue("/companies.list", Answer(502, body="<html><body>Bad Gateway</body></html>",
                                        headers={"Content-Type": "text/html"}))
    assert gate.teamlista("companies", gate.teamfiltro("acme")) == [{"id": "1", "name": "Acme"}]
    assert len(crm.requests_to("/companies.list")) == 2


def test_teamlista_400_sets_its_text_and_leaves_estado(gate, crm):
    crm.queue("/companies.list", errors(400, "bad filter"))
    assert gate.estado is True
    assert gate.teamlista("companies", {"filter": {"x": 1}}) is None
    assert gate.lasterror == BAD_LIST_REQUEST
    assert gate.estado is True


# -- the refresh rule --------------------------------------------------------

def test_accepted_refresh_sends_again_with_the_renewed_header_map(gate, crm):
    crm.records["companies"]["1"] = {"id": "1", "name": "Acme"}
    old = gate.codigotoken["Authorization"]
    crm.expire_access_tokens()
    assert gate.teamlista("companies", gate.teamfiltro("acme")) == [{"id": "1", "name": "Acme"}]
    first, second = crm.requests_to("/companies.list")
    assert first.header("Authorization") == old
    assert second.header("Authorization") == gate.codigotoken["Authorization"] != old
    assert first.body == second.body


NINE = [
    ("teamlistalibre", (), FIELD_LIST),
    ("teaminfo", ("companies", "c-1"), "/companies.info"),
    ("teamuserme", (), "/users.me"),
    ("teamlista", ("companies", {"page": {"size": 50, "number": 1}}), "/companies.list"),
    ("teamnuevo", ("companies", {"name": "Acme"}), "/companies.add"),
    ("teamupdate", ("companies", {"id": "1"}), "/companies.update"),
    ("teamlinkToCompany", ("contacts", {"id": "p-1", "company_id": "c-1"}), "/contacts.linkToCompany"),
    ("teaminvoicesbook", ("i-1",), "/invoices.book"),
    ("teampresudown", ("q-1",), "/api2/quotations.download"),
]


@pytest.mark.parametrize("name, args, path", NINE, ids=[n for n, _, _ in NINE])
def test_refused_refresh_ends_every_operation(gate, crm, name, args, path):
    refuse_next_refresh(crm)
    assert getattr(gate, name)(*args) is None
    assert gate.lasterror == REFUSED_REFRESH
    assert len(crm.requests_to(path)) == 1
    assert len(crm.requests_to("/oauth2/access_token")) == 1


def test_estado_left_false_by_a_400_ends_a_later_401(gate, crm):
    crm.queue("/companies.add", errors(400, "name missing"))
    assert gate.teamnuevo("companies", {}) is None
    assert gate.estado is False
    crm.expire_access_tokens()
    assert gate.teamlista("companies", gate.teamfiltro("x")) is None
    assert gate.lasterror == REFUSED_REFRESH
    assert len(crm.requests_to("/companies.list")) == 1
    assert crm.access_valid(gate.codigotoken["Authorization"])  # renewed all the same


# -- write operations ----------------------------------------------------------

@pytest.mark.parametrize("cual, path", [("companies", "/companies.add"), ("deals.create", "/deals.create")])
def test_teamnuevo_path(gate, crm, cual, path):
    crm.queue(path, Answer(201, json={"data": {"type": "x", "id": "nuevo-1"}}))
    assert gate.teamnuevo(cual, {"name": "Acme"}) == "nuevo-1"
    assert [r.path for r in crm.requests] == [path]


def test_teamnuevo_sends_the_same_ascii_json_text_at_every_attempt(gate, crm):
    record = {"name": "Cafetería Ñandú", "emails": [{"type": "primary", "email": "a@b.es"}], "n": 1.5}
    crm.queue("/companies.add", errors(429, "Too Many Requests"))
    ident = gate.teamnuevo(nuevo=record, cual="companies")
    assert crm.records["companies"][ident]["name"] == "Cafetería Ñandú"
    first, second = crm.requests_to("/companies.add")
    assert first.body == second.body == json.dumps(record).encode("ascii")
    assert b"\\u00d1and\\u00fa" in first.body
    assert first.header("Content-Type") is None


@pytest.mark.parametrize("name, path, lasterror", [
    ("teamnuevo", "/companies.add", '{"errors": [{"code": 400, "title": "Ung\\u00fcltig"}]}'),
    ("teamupdate", "/companies.update", 'Bad Request {"id": "c-1", "name": "Se\\u00f1or"}'),
])
def test_write_400_sets_estado_false_and_its_text(gate, crm, name, path, lasterror):
    crm.queue(path, errors(400, "Ungültig"))
    assert getattr(gate, name)("companies", {"id": "c-1", "name": "Señor"}) is None
    assert gate.estado is False
    assert gate.lasterror == lasterror
    assert len(crm.requests_to(path)) == 1


def test_teamupdate_after_accepted_refresh_keeps_text_and_lasterror(gate, crm):
    crm.records["companies"]["c-1"] = {"id": "c-1", "name": "Viejo"}
    gate.lasterror = "anterior"
    crm.expire_access_tokens()
    assert gate.teamupdate("companies", {"id": "c-1", "name": "Nuevo"}) is None
    first, second = crm.requests_to("/companies.update")
    assert first.body == second.body == b'{"id": "c-1", "name": "Nuevo"}'
    assert second.header("Authorization") == gate.codigotoken["Authorization"] != first.header("Authorization")
    assert crm.records["companies"]["c-1"]["name"] == "Nuevo"
    assert gate.lasterror == "anterior" and gate.estado is True


@pytest.mark.parametrize("values, body, ctype", [
    ({"id": "p-1", "company_id": "c 1", "decision_maker": True},
     b"id=p-1&company_id=c+1&decision_maker=True", "application/x-www-form-urlencoded"),
    ('{"id": "p-1"}', b'{"id": "p-1"}', None),
])
def test_teamlinktocompany_sends_values_unchanged(gate, crm, values, body, ctype):
    assert gate.teamlinkToCompany("contacts", values) is None
    [sent] = crm.requests_to("/contacts.linkToCompany")
    assert sent.body == body
    assert sent.header("Content-Type") == ctype


def test_teaminvoicesbook_takes_the_date_once(gate, crm, monkeypatch):
    days = iter(["2026-12-31", "2027-01-01", "2027-01-02"])
    real = time.strftime
    monkeypatch.setattr(time, "strftime", lambda fmt, *a: next(days) if fmt == "%Y-%m-%d" else real(fmt, *a))
    crm.queue("/invoices.book", errors(429, "Too Many Requests"), errors(503, "busy"))
    assert gate.teaminvoicesbook("i-7") is None
    sent = crm.requests_to("/invoices.book")
    assert [r.form() for r in sent] == [[("id", "i-7"), ("on", "2026-12-31")]] * 3
    assert crm.booked == [("i-7", "2026-12-31")]


@pytest.mark.parametrize("slash", ["", "/"])
def test_teampresudown_uses_the_second_api_root(crm, config_ini, token_file, crmgate_module, slash):
    crm.write_settings(urlapi2=crm.url2 + slash)
    token_file(*crm.issue_tokens())
    gate = crmgate_module.crmgate()
    crm.clear_requests()
    answer = gate.teampresudown(identi="q-9")
    assert answer == {"data": {"location": f"{crm.url}/files/q-9.pdf", "expires": "2030-01-01T00:00:00+00:00"}}
    assert [r.path for r in crm.requests] == ["/api2/quotations.download"]
    assert crm.requests[0].form() == [("id", "q-9"), ("format", "pdf")]


# -- bounds, time-outs, errors to the caller -------------------------------------

@pytest.mark.parametrize("name, args, path, status", [
    ("teamlista", ("companies", {}), "/companies.list", 500),
    ("teamlinkToCompany", ("contacts", {"id": "x"}), "/contacts.linkToCompany", 400),
    ("teampresudown", ("q-1",), "/api2/quotations.download", 404),
    ("teamuserme", (), "/users.me", 429),
])
def test_bound_on_attempts(gate, crm, name, args, path, status):
    crm.always(path, errors(status, "no"))
    assert getattr(gate, name)(*args) is None
    assert len(crm.requests_to(path)) == 5  # intentos of the test settings
    assert name in gate.lasterror and str(status) in gate.lasterror
    assert gate.codigotoken["Authorization"] not in gate.lasterror


def test_bound_on_time(crm, config_ini, token_file, crmgate_module):
    token_file(*crm.issue_tokens())
    crm.write_settings(tiempo_intentos="0.5", intentos="1000")
    gate = crmgate_module.crmgate()
    crm.always("/companies.list", Answer(503, json={}, delay=0.2))
    started = time.monotonic()
    assert gate.teamlista("companies", {}) is None
    assert time.monotonic() - started < 2
    assert 2 <= len(crm.requests_to("/companies.list")) <= 4
    assert "teamlista" in gate.lasterror and "503" in gate.lasterror


def test_request_time_out_and_lost_connection_reach_the_caller(crm, config_ini, token_file, crmgate_module):
    token_file(*crm.issue_tokens())
    crm.write_settings(tiempo_total="0.5")
    gate = crmgate_module.crmgate()
    crm.queue("/users.me", Answer(200, json={"data": {}}, delay=2))
    with pytest.raises(TimeoutError) as timed_out:
        gate.teamuserme()
    assert isinstance(timed_out.value, ConnectionError)  # caught with the connection failures
    crm.queue("/users.me", Answer(drop=True))
    with pytest.raises(ConnectionError):
        gate.teamuserme()
    assert len(crm.requests_to("/users.me")) == 3  # probe + one each: nothing retried
    assert not hasattr(gate, "lasterror")


def big_page(size):
    return json.dumps({"data": [{"id": str(i), "name": "x" * 100} for i in range(size // 110)]}).encode()


@pytest.mark.parametrize("where, answer, call", [
    ("crm", Answer(200, body=big_page(200_000)), lambda g: g.teamlista("companies", {})),
    ("crm", Answer(200, body=gzip.compress(b" " * (8 << 20)), headers={"Content-Encoding": "gzip"}),
     lambda g: g.teamuserme()),
    ("endless", None, lambda g: g.teamlistalibre()),
    ("bomb", None, lambda g: g.teaminfo("companies", 1)),
])
def test_answer_past_the_cap_is_a_failed_request(crm, config_ini, token_file, crmgate_module, where, answer, call):
    crm.write_settings(tope_respuesta_mib="0.1")  # 100 KiB
    token_file(*crm.issue_tokens())
    gate = crmgate_module.crmgate()
    before = dict(vars(gate))
    with HostileServer(where) if where != "crm" else contextlib.nullcontext() as hostile:
        if where == "crm":
            crm.queue("/users.me", answer)
            crm.queue("/companies.list", answer)
        else:
            gate.variable.cvariables["urlapi"] = hostile.url
        started = time.monotonic()
        with pytest.raises(ConnectionError) as raised:
            call(gate)
        assert time.monotonic() - started < 3  # long before tiempo_total
    assert "tope_respuesta_mib" in str(raised.value) and "0.1" in str(raised.value)
    assert not isinstance(raised.value, TimeoutError)
    assert vars(gate) == before


@pytest.mark.parametrize("call, error", [
    (lambda g: g.teamlista("companies"), TypeError),                    # argument missing
    (lambda g: g.teamuserme(1), TypeError),
    (lambda g: g.teaminfo(cual="companies", otro=1), TypeError),
    (lambda g: g.teamnuevo(5, {}), TypeError),                          # record kind not a text
    (lambda g: g.teamnuevo("companies", {"a": {1, 2}}), TypeError),    # not JSON
    (lambda g: g.teamupdate("companies", {"s": object()}), TypeError),
    (lambda g: g.teamlista(None, {}), TypeError),
])
def test_bad_arguments_fail_before_anything_is_sent(gate, crm, call, error):
    with pytest.raises(error):
        call(gate)
    assert crm.requests == []


@pytest.mark.parametrize("path, answer, call, error", [
    ("/users.me", Answer(200, body=b"<html>"), lambda g: g.teamuserme(), ValueError),
    ("/companies.add", Answer(429, body=b""), lambda g: g.teamnuevo("companies", {}), ValueError),
    ("/companies.add", Answer(201, json={"data": {}}), lambda g: g.teamnuevo("companies", {}), KeyError),
    ("/companies.info", Answer(404, json={"errors": []}), lambda g: g.teaminfo("companies", 1), IndexError),
    ("/companies.list", Answer(200, json={"datos": []}), lambda g: g.teamlista("companies", {}), KeyError),
    (FIELD_LIST, Answer(200, json={"data": [{"label": "x"}]}), lambda g: g.teamlistalibre(), KeyError),
    ("/api2/quotations.download", Answer(200, body=b"%PDF"), lambda g: g.teampresudown(1), ValueError),
])
def test_answers_that_are_not_what_is_expected_reach_the_caller(gate, crm, path, answer, call, error):
    crm.queue(path, answer)
    with pytest.raises(error):
        call(gate)
    assert len(crm.requests_to(path)) == 1


def credentials(gate):
    return [gate.codigotoken["Authorization"], gate.resfresh_token, gate.variable.cvariables["client_secret"]]


def leaked(value, gate):
    """The credentials found in a value, in the clear, JSON-escaped (also
    with "/" escaped, as some JSON writers do) or percent-encoded."""
    texts = [str(value), json.dumps(value)] if not isinstance(value, str) else [value]
    found = []
    for secret in credentials(gate):
        escaped = json.dumps(secret)[1:-1]
        for form in {secret, escaped, escaped.replace("/", "\\/"), urllib.parse.quote(secret, safe="")}:
            if any(form in text for text in texts):
                found.append(secret)
    return found


def echo(gate):
    """What a CRM that echoes the request's credentials writes back."""
    access, refresh, secret = credentials(gate)
    return {"Authorization": access, "seen": f"Bearer {access} / {refresh} / {secret}"}


@pytest.fixture
def gate_with_odd_secret(crm, token_file, crmgate_module):
    """A gate whose client secret holds characters that JSON escapes."""
    with open("config.ini", "w", encoding="utf-8") as out:
        out.write('[api]\nclient_id = cid\nclient_secret = s/cr"et-1234\n\n')
    token_file(*crm.issue_tokens())
    gate = crmgate_module.crmgate()
    assert gate.variable.cvariables["client_secret"] == 's/cr"et-1234'
    return gate


@pytest.mark.parametrize("name, path, answer", [
    ("teaminfo", "/companies.info",
     lambda g: Answer(400, json={"errors": [{"title": "invalid header " + json.dumps(echo(g))}]})),
    ("teaminfo", "/companies.info",  # a title that is not a text
     lambda g: Answer(400, json={"errors": [{"title": echo(g)}]})),
    ("teamnuevo", "/companies.add",
     lambda g: Answer(400, json={"errors": [{"title": "invalid header", "meta": echo(g)}]})),
    ("teamnuevo", "/companies.add",
     lambda g: Answer(400, body=json.dumps({"errors": [{"title": "invalid header", "meta": echo(g)}]})
                      .replace("/", "\\/"))),  # with "/" escaped, as some JSON writers do
    ("teamnuevo", "/companies.add",  # the form-encoded request echoed: s%2Fcr%22et-1234
     lambda g: Answer(400, json={"errors": [{"title": "invalid form", "meta": urllib.parse.urlencode(
         dict(zip(["Authorization", "refresh_token", "client_secret"], credentials(g))))}]})),
])
def test_lasterror_never_holds_a_credential(gate_with_odd_secret, crm, name, path, answer):
    gate = gate_with_odd_secret
    crm.queue(path, answer(gate))
    args = ("companies", "c-1") if name == "teaminfo" else ("companies", {"name": "x"})
    assert getattr(gate, name)(*args) is None
    assert leaked(gate.lasterror, gate) == []
    assert "Authorization" in str(gate.lasterror)  # the rest of the text is kept


@pytest.mark.parametrize("lead, error, carrier", [
    (b"<html>Authorization: ", json.JSONDecodeError, "doc"),
    (b"\xc3( not UTF-8: ", UnicodeDecodeError, "object"),
])
def test_errors_never_carry_a_credential(gate_with_odd_secret, crm, lead, error, carrier):
    """A body that is not JSON reaches the caller as the host's error,
    which carries the whole body: without any credential."""
    gate = gate_with_odd_secret
    crm.queue("/users.me", Answer(200, body=lead + " ".join(credentials(gate)).encode()))
    with pytest.raises(error) as raised:
        gate.teamuserme()
    body = getattr(raised.value, carrier)
    body = body.decode("utf-8", "replace") if isinstance(body, bytes) else body
    assert leaked(body, gate) == [] and leaked(str(raised.value), gate) == []
    assert body.startswith(lead.decode("utf-8", "replace"))


def test_header_map_with_a_line_break_is_refused_without_showing_it(gate, crm):
    gate.codigotoken = {"Authorization": "secreto\r\nX-Otro: 1"}
    with pytest.raises(ValueError) as info:
        gate.teamuserme()
    assert "secreto" not in str(info.value)
    assert crm.requests == []


def test_one_connection_serves_the_object(gate, crm):
    crm.custom_fields = fields(120)
    gate.teamlistalibre()
    gate.teamuserme()
    gate.teamlista("companies", gate.teamfiltro("x"))
    gate.teampresudown("q-1")
    assert len({r.connection for r in crm.requests}) == 1
    assert len(crm.requests) == 6
