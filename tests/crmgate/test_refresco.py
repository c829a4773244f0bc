"""The token refresh, against the CRM stand-in's token endpoint."""

import io
import sys
import time

import pytest

from crm_helpers import TOKEN_FILE, read_token_rows
from peers.crm_standin import Answer

TOKEN_PATH = "/oauth2/access_token"


def stored_clear(crmgate_module):
    return crmgate_module.sql_leer(crmgate_module.sql_connection(str(TOKEN_FILE)))


def test_refresh_request_carries_the_specified_body(gate, crm):
    old_refresh = gate.resfresh_token
    gate.crearrefresco()
    [req] = crm.requests_to(TOKEN_PATH)
    assert req.method == "POST"
    assert req.header("Accept") == "application/json"
    assert req.header("Content-Type") == "application/json"
    assert list(req.json().items()) == [
        ("client_id", "cid"), ("client_secret", "csecret"),
        ("refresh_token", old_refresh), ("grant_type", "refresh_token")]


@pytest.mark.parametrize("status, extra", [
    (200, {}),
    (201, {}),
    (200, {"error": ""}),
    (200, {"error": False}),
])
def test_success_stores_the_new_pair(gate, crm, crmgate_module, status, extra):
    access, refresh = crm.issue_tokens()
    crm.queue(TOKEN_PATH, Answer(status, json={**extra, "access_token": access, "refresh_token": refresh}))
    gate.estado = "kept"
    start = time.monotonic()
    gate.crearrefresco()
    assert time.monotonic() - start >= 0.2  # pausa_refresco
    assert (gate.resfresh_token, gate.codigotoken) == (refresh, {"Authorization": access})
    assert gate.estado == "kept"
    assert stored_clear(crmgate_module) == (access, refresh)
    [(_, raw_access, raw_refresh)] = read_token_rows()
    assert access not in raw_access and refresh not in raw_refresh


def test_refused_refresh_sets_lasterror_and_shows_a_popup(gate, crm, tk, crmgate_module):
    before = (gate.resfresh_token, gate.codigotoken, read_token_rows())
    crm.queue(TOKEN_PATH, Answer(200, json={"error": "invalid_grant"}))
    gate.crearrefresco()
    [popup] = tk.popups()
    assert popup["function"] == "popup_auto_close"
    assert popup["texts"] == ["Error", "algo no fue bien en el refresco  dato = response.json()", "200"]
    assert gate.estado is False and gate.lasterror == "invalid_grant"
    assert (gate.resfresh_token, gate.codigotoken, read_token_rows()) == before


def test_refusal_echoing_a_token_keeps_it_out_of_lasterror(gate, crm, tk):
    crm.queue(TOKEN_PATH, Answer(200, json={"error": "bad token " + gate.resfresh_token}))
    gate.crearrefresco()
    assert gate.resfresh_token not in str(gate.lasterror)
    assert gate.codigotoken["Authorization"] not in str(gate.lasterror)


@pytest.mark.parametrize("answer, pause", [
    (Answer(429), 0.5),                                 # pausa_429_sesion, no second request
    (Answer(400, json={"error": "invalid_grant"}), 0),
    (Answer(500, body=b"<html>"), 0),
])
def test_other_answers_change_nothing(gate, crm, answer, pause):
    before = (gate.resfresh_token, gate.codigotoken, gate.estado, read_token_rows())
    crm.queue(TOKEN_PATH, answer)
    start = time.monotonic()
    gate.crearrefresco()
    assert time.monotonic() - start >= pause
    assert len(crm.requests_to(TOKEN_PATH)) == 1
    assert (gate.resfresh_token, gate.codigotoken, gate.estado, read_token_rows()) == before
    assert not hasattr(gate, "lasterror")


def test_401_runs_the_session_check(gate, crm, browser):
    tokens = (gate.resfresh_token, gate.codigotoken)
    crm.queue(TOKEN_PATH, Answer(401, json={"error": "invalid_client"}))
    gate.crearrefresco()
    assert [r.path for r in crm.requests] == [TOKEN_PATH, "/users.me"]
    assert (gate.resfresh_token, gate.codigotoken) == tokens and gate.estado is True
    assert browser.pages() == []


@pytest.mark.parametrize("answer, error", [
    (Answer(200, body=b"not json"), ValueError),
    (Answer(200, json={"access_token": "only one"}), KeyError),
    (Answer(200, delay=3), TimeoutError),
])
def test_unusable_answers_reach_the_caller_and_keep_the_tokens(crm, config_ini, token_file, crmgate_module,
                                                                answer, error):
    crm.write_ajustes(tiempo_total=1)
    token_file(*crm.issue_tokens())
    gate = crmgate_module.crmgate()
    before = (gate.resfresh_token, gate.codigotoken, read_token_rows())
    crm.queue(TOKEN_PATH, answer)
    with pytest.raises(error):
        gate.crearrefresco()
    assert (gate.resfresh_token, gate.codigotoken, read_token_rows()) == before


def test_tokens_protected_for_another_user_read_as_absent(gate, crm, crmgate_module, monkeypatch, tmp_path):
    gate.crearrefresco()  # the row now holds protected tokens
    monkeypatch.setenv("XDG_DATA_HOME", str(tmp_path / "another-user"))
    out = io.StringIO()
    monkeypatch.setattr(sys, "stdout", out)
    assert stored_clear(crmgate_module) is None
    assert out.getvalue() and gate.resfresh_token not in out.getvalue()
