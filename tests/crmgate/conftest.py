"""Fixtures of the CRM link's tests: the CRM stand-in on loopback with
ajustes.ini pointing at it, credentials in config.ini, a stored token file,
a constructed crmgate object, and a client in the browser's place."""

import json
import pathlib
import sys

import pytest

from crm_helpers import TOKEN_FILE, read_token_rows, write_token_file  # noqa: F401
from inifiles import set_options
from peers.crm_standin import CrmStandin

PEERS = pathlib.Path(__file__).resolve().parent.parent / "peers"
CLIENT_ID, CLIENT_SECRET = "cid", "csecret"

# Short waits and bounds, so the paths that wait run in test time.
QUICK_SETTINGS = {
    "espera_autorizacion": "20",
    "tiempo_conexion": "2",
    "tiempo_total": "5",
    "pausa_429_sesion": "0.5",
    "pausa_429": "0.2",
    "pausa_lectura": "0.2",
    "pausa_refresco": "0.2",
    "intentos_sesion": "3",
    "pausa_reintento_sesion": "0.05",
    "intentos": "5",
    "tiempo_intentos": "10",
}


def write_settings(values, path="ajustes.ini"):
    """Writes (or updates) the crmgate section of ajustes.ini."""
    set_options(path, "crmgate", values)


@pytest.fixture
def crm(workdir):
    """A running CRM stand-in (auto-consent on) with ajustes.ini in the test's
    working directory pointing every CRM address at it and the waits short.
    `crm.write_settings(key=value, ...)` changes settings afterwards."""
    standin = CrmStandin(client_id=CLIENT_ID, client_secret=CLIENT_SECRET, auto_consent=True)
    standin.start()
    write_settings({"servidor_web": standin.url, "urlapi": standin.url, "urlapi2": standin.url2,
                    "urlfinal": standin.final_url, **QUICK_SETTINGS})
    standin.write_settings = lambda **values: write_settings(values)
    yield standin
    standin.stop()


@pytest.fixture
def config_ini(workdir):
    """config.ini with the stand-in's client credentials (in the clear, as an
    earlier run may have left them)."""
    with open("config.ini", "w", encoding="utf-8") as out:
        out.write(f"[api]\nclient_id = {CLIENT_ID}\nclient_secret = {CLIENT_SECRET}\n\n")
    return {"client_id": CLIENT_ID, "client_secret": CLIENT_SECRET}


@pytest.fixture
def token_file(workdir):
    """token_file(access, refresh): writes temp/SQfuentes.db with one row of
    clear tokens (the form an earlier run left) and returns its path."""
    return write_token_file


@pytest.fixture
def crmgate_module():
    from api_teamleader import crmgate
    return crmgate


@pytest.fixture
def gate(crm, config_ini, token_file, crmgate_module):
    """A crmgate constructed against the stand-in with a valid stored token;
    the record of requests is cleared afterwards."""
    token_file(*crm.issue_tokens())
    obj = crmgate_module.crmgate()
    crm.clear_requests()
    return obj


class Browser:
    """The browser's place: BROWSER points the host's webbrowser at
    peers/browser.py; `pages()` lists what it landed on."""

    def __init__(self, tmp_path, monkeypatch):
        self.log = tmp_path / "browser.log"
        self.jar = tmp_path / "browser.jar"
        self._monkeypatch = monkeypatch
        self.use()

    def use(self, *options):
        cmd = [sys.executable, str(PEERS / "browser.py"), "--log", str(self.log),
               "--jar", str(self.jar), *options, "%s"]
        # The authorisation child is a fresh interpreter: its webbrowser reads
        # BROWSER at first use.
        self._monkeypatch.setenv("BROWSER", " ".join(cmd))
        # This process's webbrowser read its list already (or reads it now):
        # register the client in front, undone after the test.
        import webbrowser
        if webbrowser._tryorder is None:
            webbrowser.register_standard_browsers()
        self._monkeypatch.setattr(webbrowser, "_tryorder", list(webbrowser._tryorder))
        self._monkeypatch.setattr(webbrowser, "_browsers", dict(webbrowser._browsers))
        webbrowser.register("brenk-test-browser", None, webbrowser.GenericBrowser(cmd), preferred=True)

    def pages(self):
        if not self.log.exists():
            return []
        return [json.loads(line) for line in self.log.read_text(encoding="utf-8").splitlines()]

    def open(self, url, *options):
        """Runs the client once from the test, sharing the cookies."""
        import subprocess
        subprocess.run([sys.executable, str(PEERS / "browser.py"), "--log", str(self.log),
                        "--jar", str(self.jar), *options, url], check=True, timeout=60)


@pytest.fixture
def browser(tmp_path, monkeypatch):
    return Browser(tmp_path, monkeypatch)



@pytest.fixture(autouse=True)
def host_streams(monkeypatch):
    """The first authorisation points the host's sys.stdout and sys.stderr at
    the null device for the rest of the run; keep that inside the test."""
    monkeypatch.setattr(sys, "stdout", sys.stdout)
    monkeypatch.setattr(sys, "stderr", sys.stderr)
