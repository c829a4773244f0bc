"""Fixtures of the company lookup's tests: the directory stand-in with
ajustes.ini pointing at it, and a recorder in the browser's place."""

import stat
import webbrowser

import pytest

from inifiles import set_options
from peers.directory_standin import DirectoryStandin
from tkfixtures import _toolkit_driven, tk  # noqa: F401  (the toolkit driver's fixtures)


def write_settings(**values):
    """Options of the lookup's section of ajustes.ini."""
    set_options("ajustes.ini", "firmscout", values)


@pytest.fixture(scope="session")
def _standin():
    standin = DirectoryStandin()
    yield standin
    standin.stop()


@pytest.fixture
def directory(_standin, workdir):
    """The running stand-in, emptied, with the lookup's settings on it and
    short time limits."""
    _standin.reset()
    write_settings(directorio=_standin.base, tiempo_conexion=2, tiempo_total=5)
    _standin.settings = write_settings  # directory.settings(tiempo_total=1)
    return _standin


@pytest.fixture(scope="session")
def _recorder(tmp_path_factory):
    script = tmp_path_factory.mktemp("browser") / "browser"
    script.write_text(
        "#!/usr/bin/python3\nimport os, sys\n"
        "with open(os.environ['FIRMSCOUT_BROWSER_LOG'], 'a', encoding='utf-8') as log:\n"
        "    log.write(sys.argv[1] + '\\n')\n", encoding="utf-8")
    script.chmod(script.stat().st_mode | stat.S_IXUSR)
    return script


@pytest.fixture
def browser(_recorder, tmp_path, monkeypatch):
    """The addresses the system opens in the browser, in order (a callable)."""
    log = tmp_path / "browser.log"
    log.write_text("", encoding="utf-8")
    monkeypatch.setenv("BROWSER", str(_recorder))
    monkeypatch.setenv("FIRMSCOUT_BROWSER_LOG", str(log))
    # webbrowser reads BROWSER once per process; make it read ours.
    monkeypatch.setattr(webbrowser, "_tryorder", None)
    monkeypatch.setattr(webbrowser, "_browsers", {})
    return lambda: log.read_text(encoding="utf-8").splitlines()
