"""Fixtures of the configuration windows' tests: the directory stand-in
serving the sample company's record, the CRM stand-in and a crmgate object
on it, and a browser that records each address with the way it was opened.

Every test starts with no interface language installed (whatever a test
installs is undone after it), LANG Spanish, and ajustes.ini pointing the
company lookup at the stand-in, the CRM at a closed local port and the help
pages at local addresses that nothing fetches."""

import builtins
import json
import os
import pathlib
import sys
import webbrowser

import pytest

from conf_helpers import CUSTOM_FIELDS, PAGES, RECORD, SEARCH, config, write_options
from crmgate.crm_helpers import write_token_file
from firmscout.firmscout_pages import anchor, record_page, search_page
from peers.crm_standin import CrmStandin
from peers.directory_standin import DirectoryStandin
from tkfixtures import _toolkit_driven, tk  # noqa: F401  (the toolkit driver's fixtures)

PEERS = pathlib.Path(__file__).resolve().parent.parent / "peers"


@pytest.fixture(scope="session")
def _directory():
    standin = DirectoryStandin()
    yield standin
    standin.stop()


@pytest.fixture(autouse=True)
def directory(_directory, workdir, monkeypatch):
    """The directory stand-in serving RECORD for the sample lookup;
    `directory.record(fields)` serves another one (an empty list: no match)."""
    def record(fields):
        _directory.reset()
        if fields:
            _directory.route(SEARCH, search_page(anchor("VEMRO TECNOLOGIA SL", _directory.base + "/empresa/vemro")))
            _directory.route("/empresa/vemro", record_page(fields))
        else:
            _directory.route(SEARCH, search_page())

    _directory.record = record
    record(RECORD)
    write_options("ajustes.ini", {
        "firmscout": {"directorio": _directory.base, "tiempo_conexion": "2", "tiempo_total": "5"},
        "crmgate": {"servidor_web": "http://127.0.0.1:9", "urlapi": "http://127.0.0.1:9/api"},
        "conf": PAGES,
    })
    monkeypatch.setenv("LANG", "es_ES.UTF-8")
    monkeypatch.delattr(builtins, "_", raising=False)
    return _directory


@pytest.fixture(autouse=True)
def host_streams(monkeypatch):
    """A first CRM authorisation points the host's streams at the null
    device; keep that inside the test."""
    monkeypatch.setattr(sys, "stdout", sys.stdout)
    monkeypatch.setattr(sys, "stderr", sys.stderr)


class BrowserLog:
    """What reached the browser: (address, mode) per call, mode "new-tab",
    "new-window" or "current"."""

    def __init__(self, log):
        self.log = log

    def calls(self):
        if not self.log.exists():
            return []
        return [(c["url"], c["mode"]) for c in map(json.loads, self.log.read_text(encoding="utf-8").splitlines())]


@pytest.fixture(autouse=True)
def browser(tmp_path, monkeypatch):
    """The browser is peers/remote_browser.py under the name of a browser the
    host's webbrowser drives with its remote protocol (which carries the
    mode); webbrowser reads BROWSER afresh."""
    folder = tmp_path / "navegador"
    folder.mkdir()
    log = tmp_path / "navegador.log"
    command = folder / "elinks"
    command.write_text(f'#!/bin/sh\nexec "{sys.executable}" "{PEERS / "remote_browser.py"}" --log "{log}" "$@"\n',
                       encoding="utf-8")
    command.chmod(0o755)
    monkeypatch.setenv("PATH", f"{folder}{os.pathsep}{os.environ.get('PATH', '')}")
    monkeypatch.setenv("BROWSER", "elinks")
    monkeypatch.setenv("TERM", "dumb")  # webbrowser offers terminal browsers only with a terminal
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):  # no desktop browser behind ours
        monkeypatch.delenv(name, raising=False)
    monkeypatch.setattr(webbrowser, "_tryorder", None)
    monkeypatch.setattr(webbrowser, "_browsers", {})
    return BrowserLog(log)


@pytest.fixture
def conf_module():
    import conf
    return conf


@pytest.fixture
def crm(workdir):
    """A running CRM stand-in listing CUSTOM_FIELDS, with ajustes.ini's CRM
    addresses on it."""
    standin = CrmStandin(client_id="cid", client_secret="csecret")
    standin.custom_fields = [dict(f) for f in CUSTOM_FIELDS]
    standin.start()
    write_options("ajustes.ini", {"crmgate": {"servidor_web": standin.url, "urlapi": standin.url, "urlapi2": standin.url2,
                                          "tiempo_conexion": "2", "tiempo_total": "5", "intentos": "3"}})
    yield standin
    standin.stop()


@pytest.fixture
def gate(crm):
    """A crmgate object with a stored token the stand-in accepts; its requests
    so far cleared. config.ini then holds COMPLETE."""
    from api_teamleader import crmgate
    config()
    write_token_file(*crm.issue_tokens())
    obj = crmgate.crmgate()
    crm.clear_requests()
    return obj
