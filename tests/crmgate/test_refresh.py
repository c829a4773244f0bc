"""The token refresh, against the CRM stand-in's token endpoint."""

import io
import os
import subprocess
import sys
import threading
import time

import pytest

from crm_helpers import TOKEN_FILE, locked_by_another_process, read_token_rows
from peers.crm_standin import Answer

TOKEN_PATH = "/oauth2/access_token"


def stored_clear(crmgate_module):
    return crmgate_module.sql_leer(crmgate_module.sql_connection(str(TOKEN_FILE)))


def test_refresh_request_carries_the_client_and_its_refresh_token(gate, crm):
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
    crm.write_settings(tiempo_total=1)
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


# -- two holders of one token file ------------------------------------------
#
# The CRM rotates refresh tokens: each works once. Two crmgate objects, or two
# processes in one working directory, share the token file, so after one of
# them refreshed, the other's refresh token is refused while the file holds
# the pair that works.


def expire_and_refresh(holder, crm):
    """The access tokens stop being accepted; `holder` renews its pair (and
    the file's), which leaves every other holder's refresh token spent."""
    crm.expire_access_tokens()
    assert holder.teamuserme() == crm.user


@pytest.fixture
def second(gate, crmgate_module, crm):
    """A second holder of the gate's token file."""
    other = crmgate_module.crmgate()
    crm.clear_requests()
    return other


@pytest.mark.parametrize("refusal", [
    None,                                                # the CRM's own: 400 invalid_grant
    Answer(401, json={"error": "invalid_grant"}),
    Answer(200, json={"error": "invalid_grant"}),
], ids=["400", "401", "200-error"])
def test_refused_holder_takes_the_pair_in_the_file(gate, second, crm, tk, crmgate_module, refusal):
    expire_and_refresh(gate, crm)
    crm.clear_requests()
    if refusal:
        crm.queue(TOKEN_PATH, refusal)
    spent = second.resfresh_token
    second.estado = "kept"
    assert second.teamuserme() == crm.user
    assert (second.resfresh_token, second.codigotoken) == (gate.resfresh_token, gate.codigotoken)
    assert stored_clear(crmgate_module) == (gate.codigotoken["Authorization"], gate.resfresh_token)
    # One refused refresh, then the request again with the file's pair: no
    # session check, no pop-up, estado as it was.
    assert [(r.method, r.path) for r in crm.requests] == [
        ("GET", "/users.me"), ("POST", TOKEN_PATH), ("GET", "/users.me")]
    assert crm.requests_to(TOKEN_PATH)[0].json()["refresh_token"] == spent
    assert tk.popups() == [] and second.estado == "kept"


def test_pair_taken_from_the_file_is_taken_once_per_refusal(gate, second, crm, crmgate_module):
    """A pair in the file that is refused too leaves the failure as it was:
    one refresh per 401, until the bound on attempts."""
    expire_and_refresh(gate, crm)
    crm.expire_access_tokens()
    crm.revoke_refresh_tokens()
    crm.clear_requests()
    assert second.teamuserme() is None
    assert "tras 5 intentos (último estado 401)" in second.lasterror
    assert second.resfresh_token == gate.resfresh_token  # taken from the file once
    assert len(crm.requests_to(TOKEN_PATH)) == 5 == len(crm.requests_to("/users.me"))


def test_refresh_waits_for_another_writer_before_it_is_sent(gate, crm, crmgate_module):
    with locked_by_another_process(TOKEN_FILE, 1):
        start = time.monotonic()
        gate.crearrefresco()
    [req] = crm.requests_to(TOKEN_PATH)
    assert req.time - start >= 0.9
    assert stored_clear(crmgate_module) == (gate.codigotoken["Authorization"], gate.resfresh_token)


def assert_file_holds_a_valid_pair(crm, crmgate_module):
    access, refresh = stored_clear(crmgate_module)
    assert crm.access_valid(access) and crm.refresh_valid(refresh)


ROUNDS = 4


@pytest.fixture
def shared_token_file(crm, config_ini, token_file):
    """A token file for holders that refresh at once, with the pause before
    a refresh answer is read as long as it is by default: a refresh's new
    pair reaches the file a second after the CRM spent the old one."""
    crm.write_settings(pausa_refresco=1)
    token_file(*crm.issue_tokens())


def test_two_holders_in_threads_refreshing_at_once_keep_working(shared_token_file, crm, crmgate_module):
    """Both refresh at the same moment in every round: one wins, the other
    goes on with the winner's pair."""
    holders = {"a": crmgate_module.crmgate(), "b": crmgate_module.crmgate()}
    go, done = threading.Barrier(3), threading.Barrier(3)
    results = {"a": [], "b": []}

    def calls(name, holder):
        for _ in range(ROUNDS):
            go.wait(timeout=30)
            try:
                results[name].append(holder.teamuserme() == crm.user or holder.lasterror)
            except Exception as error:  # shown in the comparison below
                results[name].append(repr(error))
            done.wait(timeout=30)

    threads = [threading.Thread(target=calls, args=item, daemon=True) for item in holders.items()]
    for t in threads:
        t.start()
    for _ in range(ROUNDS):
        crm.expire_access_tokens()
        go.wait(timeout=30)
        done.wait(timeout=30)
        assert_file_holds_a_valid_pair(crm, crmgate_module)
    assert results == {"a": [True] * ROUNDS, "b": [True] * ROUNDS}


HOLDER = """
import sys
sys.path.insert(0, sys.argv[1])
from api_teamleader import crmgate
answers, sys.stdout = sys.stdout, sys.stderr  # console lines apart from the answers
gate = crmgate.crmgate()
print("ready", file=answers, flush=True)
for line in sys.stdin:
    user = gate.teamuserme()
    print("ok" if user is not None else "failed: %s" % gate.lasterror, file=answers, flush=True)
"""


def test_two_processes_in_one_working_directory_keep_working(shared_token_file, crm, crmgate_module):
    pytree = os.path.dirname(os.path.dirname(os.path.abspath(crmgate_module.__file__)))
    holders = [subprocess.Popen([sys.executable, "-c", HOLDER, pytree], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, text=True) for _ in range(2)]
    try:
        assert [h.stdout.readline() for h in holders] == ["ready\n"] * 2
        for round_ in range(ROUNDS):
            crm.expire_access_tokens()
            for h in holders:
                h.stdin.write("go\n")
                h.stdin.flush()
            assert [h.stdout.readline() for h in holders] == ["ok\n"] * 2, f"round {round_}"
            assert_file_holds_a_valid_pair(crm, crmgate_module)
    finally:
        for h in holders:
            h.kill()
            h.wait()
            h.stdin.close()
            h.stdout.close()
