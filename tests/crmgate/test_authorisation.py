"""The first authorisation: the parent's wait and the local web app in its
child process, with a real client (and once headless Chromium) in the
browser's place."""

import _thread
import multiprocessing
import os
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import threading
import time

import pytest

from crm_helpers import TOKEN_FILE, FileCloses, read_token_rows
from peers.crm_standin import Answer

APP = "http://127.0.0.1:5000/"


def port_5000_open():
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", 5000)) == 0


def wait_for(condition, seconds=10):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.05)
    return False


@pytest.fixture(autouse=True)
def port_free():
    assert not port_5000_open(), "something already serves on 127.0.0.1:5000"
    yield
    assert wait_for(lambda: not port_5000_open(), 5), "the authorisation app outlived its call"


def zombie_children():
    """Children of this process that ended and were never waited for."""
    pids = []
    for task in os.listdir("/proc/self/task"):
        with open(f"/proc/self/task/{task}/children") as listed:
            pids += listed.read().split()
    zombies = []
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as stat:
                if stat.read().rsplit(")", 1)[1].split()[0] == "Z":
                    zombies.append(pid)
        except FileNotFoundError:
            pass
    return zombies


def start_gate(crmgate_module):
    """Constructs the crmgate on a thread, so the test can act as the user."""
    result = {}

    def run():
        try:
            result["gate"] = crmgate_module.crmgate()
        except BaseException as error:  # noqa: BLE001 - handed to the test
            result["error"] = error

    thread = threading.Thread(target=run)
    thread.start()
    return thread, result


def test_first_authorisation_end_to_end(crm, config_ini, browser, crmgate_module):
    gate = crmgate_module.crmgate()

    # Consent went through the CRM, the code was exchanged once, and the
    # browser ended on the final page.
    [authorize] = crm.requests_to("/oauth2/authorize")
    args = authorize.args
    assert args["response_type"] == "code" and args["client_id"] == "cid"
    assert len(args["state"]) >= 20 and "redirect_uri" not in args and "scope" not in args
    [exchange] = crm.requests_to("/oauth2/access_token")
    assert exchange.method == "POST"
    assert exchange.header("Content-Type").startswith("application/x-www-form-urlencoded")
    form = dict(exchange.form())
    assert form["grant_type"] == "authorization_code" and form["code"].startswith("code-")
    assert (form["client_id"], form["client_secret"]) == ("cid", "csecret")
    assert browser.pages()[-1]["url"] == crm.final_url

    # One row, both tokens protected at rest, the probe made with them.
    [(row_id, stored_access, stored_refresh)] = read_token_rows()
    assert row_id is None
    access = gate.codigotoken["Authorization"]
    assert crm.access_valid(access) and crm.refresh_valid(gate.resfresh_token)
    for stored, clear in ((stored_access, access), (stored_refresh, gate.resfresh_token)):
        assert stored.startswith("sbx1:") and clear not in stored
    con = crmgate_module.sql_connection(str(TOKEN_FILE))
    assert crmgate_module.sql_leer(con) == (access, gate.resfresh_token)
    assert crm.requests_to("/users.me")[-1].header("Authorization") == access
    assert gate.estado is True

    # The child is gone and reaped; the host's streams now go nowhere.
    assert zombie_children() == []
    assert multiprocessing.active_children() == []
    assert sys.stdout.name == os.devnull and sys.stdout is sys.stderr


def test_protected_client_secret_reaches_the_token_endpoint_in_clear(crm, config_ini, browser, crmgate_module):
    """config.ini as an earlier run leaves it: the secret stored protected.
    Both the code exchange (in the child) and the refresh send it opened."""
    import ajustes_probe
    client_id, secret = config_ini["client_id"], config_ini["client_secret"]
    with open("config.ini", "w", encoding="utf-8") as out:
        out.write(f"[api]\nclient_id = {client_id}\nclient_secret = {ajustes_probe.protect(secret)}\n")
    gate = crmgate_module.crmgate()
    gate.crearrefresco()
    exchange, refresh = crm.requests_to("/oauth2/access_token")
    assert dict(exchange.form())["client_secret"] == secret
    assert refresh.json()["client_secret"] == secret
    assert gate.estado is True and crm.refresh_valid(gate.resfresh_token)
    with open("config.ini", encoding="utf-8") as written:
        assert secret not in written.read()


def test_rejected_token_starts_a_new_authorisation_in_the_same_call(crm, config_ini, token_file, browser,
                                                                     crmgate_module):
    old_access, old_refresh = crm.issue_tokens()
    token_file(old_access, old_refresh)
    crm.expire_access_tokens()
    gate = crmgate_module.crmgate()
    first, second = crm.requests_to("/users.me")
    assert first.header("Authorization") == old_access
    assert second.header("Authorization") == gate.codigotoken["Authorization"] != old_access
    assert len(read_token_rows()) == 1
    assert len(browser.pages()) >= 1


def test_state_mismatch_exchanges_nothing(crm, config_ini, browser, crmgate_module):
    crm.auto_consent = False  # the browser stops at the consent page
    thread, result = start_gate(crmgate_module)
    assert wait_for(lambda: browser.pages()), "the browser was never asked to open"
    assert "Autorizar" in browser.pages()[0]["body"]

    browser.open(APP + "callback?code=stolen&state=forged")
    assert browser.pages()[-1]["url"] == crm.final_url
    assert crm.requests_to("/oauth2/access_token") == []
    assert not os.path.exists(TOKEN_FILE)

    browser.open(APP, "--click", "aceptar")  # the user consents after all
    thread.join(30)
    assert "gate" in result, result
    assert len(crm.requests_to("/oauth2/access_token")) == 1


def test_refusal_and_empty_token_store_nothing_and_serving_goes_on(crm, config_ini, browser, crmgate_module):
    crm.auto_consent = False
    crm.queue("/oauth2/access_token", Answer(200, json={"access_token": "", "refresh_token": "x"}))
    thread, result = start_gate(crmgate_module)
    assert wait_for(lambda: browser.pages())

    browser.open(APP, "--click", "denegar")  # no code comes back
    assert browser.pages()[-1]["status"] == 500
    browser.open(APP, "--click", "aceptar")  # the CRM answers an empty access token
    # On the final page: the callback is over, and stored nothing.
    assert browser.pages()[-1]["url"] == crm.final_url
    assert not os.path.exists(TOKEN_FILE) and thread.is_alive()

    browser.open(APP, "--click", "aceptar")
    thread.join(30)
    assert "gate" in result, result
    assert len(read_token_rows()) == 1


def test_second_consent_replaces_the_file(crm, config_ini, browser, crmgate_module):
    """The first code's exchange is answered only once a second consent has
    begun; the app exchanges one code at a time, so the second pair follows
    the first at once, well within the parent's pause before it reads."""
    crm.write_settings(pausa_lectura=2, tiempo_total=60)
    crm.on_arrival("/oauth2/access_token", lambda exchange: crm.wait_for_requests("/oauth2/authorize", 2))
    thread, result = start_gate(crmgate_module)
    assert crm.wait_for_requests("/oauth2/authorize")  # the app serves
    browser.open(APP)
    thread.join(30)
    gate = result["gate"]
    assert len(crm.requests_to("/oauth2/access_token")) == 2
    [(_, stored, _)] = read_token_rows()
    issued_last = crm.requests_to("/users.me")[-1].header("Authorization")
    assert gate.codigotoken["Authorization"] == issued_last
    con = crmgate_module.sql_connection(str(TOKEN_FILE))
    assert crmgate_module.sql_leer(con)[0] == issued_last


def write_rowless_token_file():
    """What a child that could not store its row leaves: the table, no row."""
    os.makedirs(TOKEN_FILE.parent, exist_ok=True)
    con = sqlite3.connect(TOKEN_FILE)
    con.execute("CREATE TABLE  IF NOT EXISTS AUTH (id TINYINT PRIMARY KEY, access_token text, refresh_token text)")
    con.commit()
    con.close()


def test_token_file_read_while_it_is_being_written(crm, config_ini, browser, crmgate_module):
    """The wait meets the file empty, then with its table and no row, and
    reads it again until the row is there."""
    crm.auto_consent = False  # the child writes nothing; this test does, a step after each read
    access, refresh = crm.issue_tokens()

    def write_in_steps():
        assert crm.wait_for_requests("/oauth2/authorize", timeout=20)  # the child serves: crea waits
        os.makedirs(TOKEN_FILE.parent, exist_ok=True)
        con = sqlite3.connect(TOKEN_FILE)  # the file exists, empty
        with FileCloses(TOKEN_FILE) as reads:
            assert reads.next(), "the wait never read the empty file"
            con.execute("CREATE TABLE  IF NOT EXISTS AUTH (id TINYINT PRIMARY KEY, access_token text, "
                        "refresh_token text)")
            con.commit()
            assert reads.next(), "the wait never read the table without a row"
        con.execute("INSERT INTO AUTH (access_token, refresh_token) VALUES (?, ?)", (access, refresh))
        con.commit()
        con.close()

    writer = threading.Thread(target=write_in_steps)
    writer.start()
    gate = crmgate_module.crmgate()
    writer.join()
    assert (gate.codigotoken, gate.resfresh_token) == ({"Authorization": access}, refresh)
    assert [p.header("Authorization") for p in crm.requests_to("/users.me")] == [access]
    assert crm.requests_to("/oauth2/access_token") == []


@pytest.mark.parametrize("rowless_file", [False, True])
def test_wait_is_bounded_by_time(crm, config_ini, browser, tk, crmgate_module, rowless_file):
    crm.auto_consent = False  # the user never consents
    crm.write_settings(espera_autorizacion=1.5)
    done = threading.Event()
    helpers = []
    if rowless_file:
        # Appears once the wait has begun (the app serves the browser) and
        # never yields tokens; taken away again and again late, so a wait
        # without a bound fails, not hangs.
        def appear():
            if crm.wait_for_requests("/oauth2/authorize", timeout=8):
                write_rowless_token_file()

        def keep_away():
            done.wait(8)
            while not done.wait(0.02):
                if os.path.exists(TOKEN_FILE):
                    os.remove(TOKEN_FILE)
        helpers = [threading.Thread(target=appear), threading.Thread(target=keep_away)]
        for helper in helpers:
            helper.start()
    start = time.monotonic()
    try:
        with pytest.raises(SystemExit) as ended:
            crmgate_module.crmgate()
    finally:
        done.set()
        for helper in helpers:
            helper.join()
    assert 1.5 <= time.monotonic() - start < 5
    assert ended.value.code == "Client authentication fallado"
    [popup] = tk.popups()
    assert (popup["function"], popup["texts"]) == ("popup_error", ["ERROR", "Cliente API fallo"])
    assert multiprocessing.active_children() == [] and not port_5000_open()
    assert crm.requests_to("/users.me") == []


def test_taken_port_ends_the_wait_at_once(crm, config_ini, browser, tk, crmgate_module):
    with socket.socket() as squatter:
        squatter.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        squatter.bind(("127.0.0.1", 5000))
        squatter.listen()
        start = time.monotonic()
        with pytest.raises(SystemExit) as ended:
            crmgate_module.crmgate()
        assert time.monotonic() - start < 10  # far below espera_autorizacion
    assert ended.value.code == "Client authentication fallado"
    assert [p["texts"] for p in tk.popups()] == [["ERROR", "Cliente API fallo"]]
    assert browser.pages() == []


@pytest.mark.parametrize("who", ["child", "parent"])
def test_ctrl_c_ends_the_wait_and_the_child(crm, config_ini, browser, tk, crmgate_module, ctrl_c, who):
    """SIGINT to the child ends it, and the wait with it; a Ctrl-C in the
    parent's wait reaches the caller after the child is killed and reaped."""
    crm.auto_consent = False
    spawned = []

    def interrupt():
        if wait_for(lambda: browser.pages(), 20):  # the app is serving
            [child] = multiprocessing.active_children()
            with open(f"/proc/{child.pid}/cmdline", "rb") as cmdline:
                spawned.append(b"multiprocessing.spawn" in cmdline.read())  # a fresh interpreter
            if who == "child":
                os.kill(child.pid, signal.SIGINT)
            else:
                _thread.interrupt_main()

    threading.Thread(target=interrupt, daemon=True).start()
    start = time.monotonic()
    with pytest.raises(SystemExit if who == "child" else KeyboardInterrupt) as ended:
        crmgate_module.crmgate()
    assert time.monotonic() - start < 10  # far below espera_autorizacion
    if who == "child":
        assert ended.value.code == "Client authentication fallado"
    assert spawned == [True]
    assert zombie_children() == []
    assert multiprocessing.active_children() == [] and not port_5000_open()


def test_child_ends_with_its_parent(crm, config_ini, crmgate_module):
    crm.auto_consent = False
    pytree = os.path.dirname(os.path.dirname(os.path.abspath(crmgate_module.__file__)))
    script = ("import sys; sys.path.insert(0, %r)\n"
              "from api_teamleader import crmgate\n"
              "crmgate.crmgate()\n" % pytree)
    env = dict(os.environ, BROWSER="true %s")
    parent = subprocess.Popen([sys.executable, "-c", script], env=env)
    try:
        assert wait_for(port_5000_open, 20), "the child never served"
    finally:
        parent.kill()
        parent.wait()
    assert wait_for(lambda: not port_5000_open(), 5), "the child outlived its parent"


@pytest.mark.skipif(shutil.which("chromium") is None, reason="chromium is not installed")
def test_first_authorisation_with_headless_chromium(crm, config_ini, browser, crmgate_module):
    browser.use("--chromium")
    gate = crmgate_module.crmgate()
    assert gate.estado is True
    assert wait_for(browser.pages, 60), "Chromium never logged its page"  # it may finish after the call
    page = browser.pages()[-1]
    assert "Autorización terminada" in page["body"]
    assert crm.requests_to("/final")
    assert len(read_token_rows()) == 1
