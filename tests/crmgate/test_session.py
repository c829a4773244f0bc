"""The settings holder and the session check, against the CRM stand-in."""

import contextlib
import os
import sqlite3
import time

import pytest

from crm_helpers import TOKEN_FILE, locked_by_another_process, read_token_rows
from peers.crm_standin import Answer


def probes(crm):
    return crm.requests_to("/users.me")


def test_holder_carries_the_crm_addresses(crm, config_ini, crmgate_module):
    holder = crmgate_module.conf()
    assert holder.ficheroini == "config.ini"
    assert holder.modelo == [{"api": {"client_id": "", "client_secret": ""}}]
    assert holder.lnuevo is False
    assert list(holder.cvariables.items()) == [
        ("client_id", "cid"),
        ("client_secret", "csecret"),
        ("authorization_base_url", crm.url + "/oauth2/authorize"),
        ("token_url", crm.url + "/oauth2/access_token"),
        ("urlapi", crm.url),
        ("urlfinal", crm.final_url),
    ]
    assert holder.ficherotoken == "temp/SQfuentes.db"
    holder.own = 1  # callers may add attributes of their own


def test_stored_token_accepted_with_one_probe(crm, config_ini, token_file, browser, crmgate_module):
    access, refresh = crm.issue_tokens()
    token_file(access, refresh)
    gate = crmgate_module.crmgate()
    assert gate.estado is True
    assert gate.codigotoken == {"Authorization": access}
    assert gate.resfresh_token == refresh
    assert not hasattr(gate, "lasterror")
    [probe] = crm.requests
    assert (probe.method, probe.path) == ("GET", "/users.me")
    assert probe.header("Authorization") == access
    assert set(probe.header_names()) - {"Host", "Accept", "Accept-Encoding"} == {"Authorization"}
    assert browser.pages() == []


@pytest.mark.parametrize("status", [429, 500])
def test_probe_repeated_after_429_or_other_status(crm, config_ini, token_file, crmgate_module, status):
    access, _ = crm.issue_tokens()
    token_file(access, "r")
    crm.queue("/users.me", Answer(status))
    gate = crmgate_module.crmgate()
    assert gate.estado is True
    first, second = probes(crm)
    gap = second.time - first.time
    if status == 429:
        assert gap >= 0.5  # pausa_429_sesion
    else:
        assert gap < 0.5


def test_probe_token_reread_each_pass(crm, config_ini, token_file, crmgate_module):
    """After a 429 the file is read again: a token written meanwhile is used."""
    stale, _ = crm.issue_tokens()
    fresh, _ = crm.issue_tokens()
    token_file(stale, "r")
    crm.queue("/users.me", Answer(429))
    crm.on_arrival("/users.me", lambda probe: token_file(fresh, "r2"))  # before the 429 is answered
    gate = crmgate_module.crmgate()
    assert [p.header("Authorization") for p in probes(crm)] == [stale, fresh]
    assert gate.resfresh_token == "r2"


def test_unexpected_statuses_end_in_an_error_without_tokens(crm, config_ini, token_file, crmgate_module):
    access, refresh = crm.issue_tokens()
    token_file(access, refresh)
    crm.always("/users.me", Answer(500, json={"echo": access}))
    with pytest.raises(ConnectionError) as raised:
        crmgate_module.crmgate()
    assert "500" in str(raised.value)
    assert access not in str(raised.value) and refresh not in str(raised.value)
    assert len(probes(crm)) == 3  # intentos_sesion
    gaps = [b.time - a.time for a, b in zip(probes(crm), probes(crm)[1:])]
    assert gaps[1] > gaps[0]  # growing pauses


def test_the_whole_check_is_bounded_by_time(crm, config_ini, token_file, crmgate_module):
    """A CRM that answers 429 for ever."""
    crm.write_settings(tiempo_sesion=1.2)
    token_file(*crm.issue_tokens())
    crm.always("/users.me", Answer(429))
    start = time.monotonic()
    with pytest.raises(ConnectionError) as raised:
        crmgate_module.crmgate()
    # Probes at 0, 0.5 and 1.0 s (pausa_429_sesion); a fourth would start
    # past the limit, so the check ends at the third answer.
    assert 1.0 <= time.monotonic() - start < 2
    assert "429" in str(raised.value) and "tiempo_sesion" in str(raised.value)
    assert len(probes(crm)) == 3


def test_count_of_other_statuses_restarts_after_a_different_one(crm, config_ini, token_file, crmgate_module):
    token_file(*crm.issue_tokens())
    crm.queue("/users.me", *[Answer(s) for s in (500, 502, 429, 500, 504, 429, 500, 500)])
    gate = crmgate_module.crmgate()  # never 3 other statuses in a row (intentos_sesion)
    assert gate.estado is True
    assert len(probes(crm)) == 9


@pytest.mark.parametrize("value", ["0", "-1", "nan", "inf"])
def test_connect_limit_that_means_none_falls_back(crm, config_ini, token_file, crmgate_module, capsys, value):
    """A silent CRM: the request still ends within its total limit."""
    crm.write_settings(tiempo_conexion=value, tiempo_total="0.5")
    token_file(*crm.issue_tokens())
    crm.queue("/users.me", Answer(200, delay=3))
    start = time.monotonic()
    with pytest.raises(TimeoutError):
        crmgate_module.crmgate()
    assert time.monotonic() - start < 1.5
    assert "tiempo_conexion" in capsys.readouterr().out


@pytest.mark.parametrize("option, default", [("tiempo_conexion", "10"), ("tiempo_total", "60")])
@pytest.mark.parametrize("value", ["0", "-1", "nan", "inf"])
def test_time_limit_that_means_none_falls_back_to_its_default(crm, config_ini, token_file, crmgate_module, capsys,
                                                              option, default, value):
    crm.write_settings(**{option: value})
    token_file(*crm.issue_tokens())
    assert crmgate_module.crmgate().estado is True
    lines = [line for line in capsys.readouterr().out.splitlines() if option in line]
    assert len(lines) == 1 and f'"{value}"' in lines[0] and lines[0].endswith(f"se usa {default}")


def test_null_token_reads_as_no_token(crm, config_ini, token_file, browser, crmgate_module):
    token_file(None, "r-1")
    gate = crmgate_module.crmgate()  # a new authorisation through the browser
    assert browser.pages()
    assert [p.header("Authorization") for p in probes(crm)] == [gate.codigotoken["Authorization"]]
    assert crm.access_valid(gate.codigotoken["Authorization"])


@pytest.mark.parametrize("answer, error", [
    (Answer(200, delay=3), TimeoutError),
    (Answer(200, drop=True), ConnectionError),
])
def test_probe_without_answer_reaches_the_caller(crm, config_ini, token_file, crmgate_module, answer, error):
    crm.write_settings(tiempo_total=1)
    token_file(*crm.issue_tokens())
    crm.queue("/users.me", answer)
    start = time.monotonic()
    with pytest.raises(error) as raised:
        crmgate_module.crmgate()
    assert time.monotonic() - start < 2.5
    assert isinstance(raised.value, ConnectionError)  # a time-out too


def test_refused_connection_is_a_connection_error(crm, config_ini, token_file, crmgate_module):
    token_file(*crm.issue_tokens())
    url = crm.url
    crm.stop()
    crm.write_settings(urlapi=url)
    with pytest.raises(ConnectionError):
        crmgate_module.crmgate()


def test_controlador_sets_estado_false_while_it_runs(gate, crm):
    seen = []
    crm.queue("/users.me", Answer(429))
    crm.on_arrival("/users.me", lambda probe: seen.append(gate.estado))
    gate.controlador()
    assert seen == [False] and gate.estado is True


@pytest.mark.parametrize("config", [
    None,                                              # no config.ini: created with empty values
    "[api]\nclient_id = cid\nclient_secret = \n",
    "[api]\nclient_id = \nclient_secret = csecret\n",
])
def test_missing_credentials_end_the_program(crm, token_file, tk, crmgate_module, config):
    if config is not None:
        with open("config.ini", "w", encoding="utf-8") as out:
            out.write(config)
    with pytest.raises(SystemExit) as ended:
        crmgate_module.crmgate()
    assert ended.value.code is None
    [popup] = tk.popups()
    assert (popup["function"], popup["texts"]) == ("popup_error", ["ERROR", "Necesito los datos API para seguir "])
    assert crm.requests == []
    with open("config.ini", encoding="utf-8") as written:
        assert "client_id" in written.read()


def test_503_ends_the_program_with_its_text(crm, config_ini, token_file, tk, crmgate_module):
    token_file(*crm.issue_tokens())
    crm.queue("/users.me", Answer(503))
    with pytest.raises(SystemExit) as ended:
        crmgate_module.crmgate()
    assert ended.value.code == "Servicio teamleader temporamente apagado"
    [popup] = tk.popups()
    assert popup["texts"] == ["ERROR", "Servicio teamleader temporamente apagado"]
    assert len(probes(crm)) == 1


def tokens_of_another_user(crm, monkeypatch, tmp_path):
    """A pair the CRM would accept, protected under another user's key."""
    import ajustes_probe
    with monkeypatch.context() as other:
        other.setenv("XDG_DATA_HOME", str(tmp_path / "another-user"))
        return tuple(ajustes_probe.protect(token) for token in crm.issue_tokens())


@pytest.mark.parametrize("content", ["no table", "no row", "tokens that do not open"])
def test_token_file_without_usable_tokens_starts_an_authorisation(crm, config_ini, token_file, browser,
                                                                   crmgate_module, monkeypatch, tmp_path, content):
    if content == "tokens that do not open":
        token_file(*tokens_of_another_user(crm, monkeypatch, tmp_path))
    else:
        os.mkdir("temp")
        con = sqlite3.connect(TOKEN_FILE)
        if content == "no row":
            con.execute("CREATE TABLE AUTH (id TINYINT PRIMARY KEY, access_token text, refresh_token text)")
        con.commit()
        con.close()
    gate = crmgate_module.crmgate()
    assert gate.estado is True
    assert len(read_token_rows()) == 1
    assert browser.pages()


def test_token_file_locked_for_a_moment_is_waited_for(crm, config_ini, token_file, browser, crmgate_module):
    access, _ = crm.issue_tokens()
    token_file(access, "r")
    with locked_by_another_process(TOKEN_FILE, 1.0):
        gate = crmgate_module.crmgate()
    assert gate.codigotoken == {"Authorization": access}
    assert len(probes(crm)) == 1 and browser.pages() == []


@pytest.mark.parametrize("failure, error", [
    ("not a database", sqlite3.DatabaseError),
    ("locked for longer than the wait", sqlite3.OperationalError),
])
def test_token_file_that_cannot_be_read_is_kept(crm, config_ini, token_file, browser, crmgate_module,
                                                failure, error):
    if failure == "not a database":
        os.mkdir("temp")
        TOKEN_FILE.write_bytes(b"not a database" * 300)
        holding = contextlib.nullcontext()
    else:
        token_file(*crm.issue_tokens())
        holding = locked_by_another_process(TOKEN_FILE, 30)
    before = TOKEN_FILE.read_bytes()
    with holding, pytest.raises(error):
        crmgate_module.crmgate()
    assert TOKEN_FILE.read_bytes() == before
    assert crm.requests == [] and browser.pages() == []
