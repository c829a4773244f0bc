"""The self-update against a real FTP server on 127.0.0.1."""

import base64
import configparser
import ctypes
import ctypes.util
import errno
import os
import pathlib
import shutil
import subprocess
import sys
import time

import pytest

from mislibrerias import libbrenkconfig

# Distinctive, so no unrelated process shares it, and longer than the
# kernel's 15-character process name.
APP = "telbrenk_update_app"
BAR = "-PROGRESS_BAR-"
PEER = pathlib.Path(__file__).resolve().parent.parent / "peers" / "ftp_server.py"
NEW = bytes(range(256)) * 200  # several download blocks
OLD = b"previous executable"
INFO = "information"
# Distinctive, so its absence from every text the user or the caller sees means something.
PASSWORD = "Pw-7c1e9d"

_sodium = ctypes.CDLL(ctypes.util.find_library("sodium") or "libsodium.so.23")
assert _sodium.sodium_init() >= 0


def keypair():
    pk, sk = ctypes.create_string_buffer(32), ctypes.create_string_buffer(64)
    _sodium.crypto_sign_keypair(pk, sk)
    return pk.raw, sk.raw


def sign(data, sk):
    sig = ctypes.create_string_buffer(64)
    _sodium.crypto_sign_detached(sig, None, data, ctypes.c_ulonglong(len(data)), sk)
    return sig.raw


PK, SK = keypair()


class Server:
    """A pyftpdlib child over a temporary root, with the record of commands."""

    def __init__(self, root, log):
        self.root, self.log = root, log
        self.proc = subprocess.Popen([sys.executable, str(PEER), str(root), "clientes", PASSWORD, str(log)],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.port = int(self.proc.stdout.readline())

    def publish(self, *versions, data=NEW, signature=True, app=APP):
        """Version folders, listed by the server in this order."""
        (self.root / app).mkdir(exist_ok=True)
        for v in versions:
            folder = self.root / app / v
            folder.mkdir()
            if data is not None:
                (folder / app).write_bytes(data)
                if signature:
                    (folder / (app + ".sig")).write_bytes(base64.b64encode(sign(data, SK)))

    def commands(self):
        return [line.split(" ")[0] for line in self.log.read_text().splitlines()] if self.log.exists() else []

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=10)


@pytest.fixture
def server(tmp_path):
    root = tmp_path / "srv"
    root.mkdir()
    s = Server(root, tmp_path / "ftp.log")
    yield s
    s.stop()


def settings(port, servidor="127.0.0.1", clave=None):
    clave = base64.b64encode(PK).decode() if clave is None else clave
    pathlib.Path("ajustes.ini").write_text(
        f"[actualizacion]\nservidor = {servidor}\npuerto = {port}\nusuario = clientes\npassword = {PASSWORD}\n"
        f"clave_publica = {clave}\n\n", encoding="utf-8")


@pytest.fixture
def installed(server):
    """A later run (bak exists) of the application installed in the working directory."""
    settings(server.port)
    pathlib.Path("bak").mkdir()
    pathlib.Path(APP).write_bytes(OLD)
    return server


def bars(tk):
    return [u["changes"]["value"] for u in tk.updates(key=BAR)]


def balloons(tk):
    return [(b["title"], b["message"], b["icon"]) for b in tk.balloons()]


def recorded():
    parser = configparser.ConfigParser()
    parser.read("version.ver", encoding="utf-8")
    return parser


@pytest.fixture
def silent(monkeypatch):
    monkeypatch.setattr(sys, "argv", ["prog", "s"])


def run_swap(nversion="1.0"):
    with pytest.raises(SystemExit) as exit_:
        libbrenkconfig.update(APP, nversion)
    return exit_.value.code


# --- end to end -----------------------------------------------------------------


def test_update_end_to_end(installed, tk):
    pathlib.Path("version.ver").write_text("[otra]\nver = 7\n\n", encoding="utf-8")
    pathlib.Path("bak", "stale").write_text("x")
    installed.publish("2.0")
    assert run_swap("1.5") is None
    assert pathlib.Path(APP).read_bytes() == NEW
    assert sorted(os.listdir("bak")) == [APP + ".bak"]
    assert pathlib.Path("bak", APP + ".bak").read_bytes() == OLD
    v = recorded()
    assert v[APP]["ver"] == "2.0" and v["otra"]["ver"] == "7"
    values = bars(tk)
    assert values[:4] == [10, 20, 30, 40] and values[-2:] == [70, 80]
    download = values[4:-2]
    assert download == sorted(download) and download[-1] == 55 and len(download) >= 2
    assert balloons(tk) == [("Comienza descarga Update", "Version 2.0", INFO),
                            ("Update", "Version 2.0", INFO),
                            ("Renombra fichero", "version anterior " + APP, INFO)]
    assert [(p["function"], p["texts"], p["options"]) for p in tk.popups()] == [
        ("popup_annoying", ["Reinicie la aplicación correctamente actualizada"],
         {"title": "Acción necesaria", "keep_on_top": True})]
    assert PASSWORD not in pathlib.Path("ajustes.ini").read_text(encoding="utf-8")  # stored protected
    # The version was rewritten a second after the renames.
    assert os.stat("version.ver").st_mtime_ns - os.stat("bak").st_mtime_ns >= 950_000_000
    # The splash was closed before the restart pop-up.
    kinds = [(e["kind"], e.get("window", e.get("title"))) for e in tk.journal()]
    assert kinds.index(("close", "Window Title")) < kinds.index(("popup", "Acción necesaria"))


def test_silent_update_shows_no_splash_but_every_balloon(installed, tk, silent):
    installed.publish("3")
    assert run_swap(2) is None
    assert pathlib.Path(APP).read_bytes() == NEW
    assert tk.windows() == [] and bars(tk) == []
    assert [b[0] for b in balloons(tk)] == ["Comienza descarga Update", "Update", "Renombra fichero"]
    assert len(tk.popups("Acción necesaria")) == 1


# --- no update ------------------------------------------------------------------


@pytest.mark.parametrize("running, folders", [
    ("2", ["2.0"]),          # equal as numbers
    ("1.6", ["1.5", "2.0"]),  # only the first listed folder counts
    ("1.0", []),             # empty application folder
    (None, ["1.0"]),         # None records 1.0
])
def test_no_update_due(installed, tk, running, folders):
    installed.publish(*folders)
    assert libbrenkconfig.update(APP, running) is None
    assert pathlib.Path(APP).read_bytes() == OLD
    assert os.listdir("bak") == []
    assert bars(tk) == [10, 20, 90, 100]
    assert balloons(tk) == []
    assert installed.commands()[-1] == "QUIT" and "RETR" not in installed.commands()
    assert [e["kind"] for e in tk.journal()][-1] == "tray_close"


def test_numeric_comparison_updates_1_10_to_1_9(installed, tk):
    installed.publish("1.9")
    run_swap("1.10")
    assert recorded()[APP]["ver"] == "1.9"


def test_first_run_lists_but_never_downloads(server, tk):
    settings(server.port)
    pathlib.Path(APP).write_bytes(OLD)
    server.publish("9.0")
    assert libbrenkconfig.update(APP) is None
    assert pathlib.Path("bak").is_dir() and os.listdir("bak") == []
    assert pathlib.Path(APP).read_bytes() == OLD
    cmds = server.commands()
    assert "NLST" in cmds and "RETR" not in cmds and "SIZE" not in cmds
    assert bars(tk) == [10, 20, 90, 100]
    assert recorded()[APP]["ver"] == "1.0"


def test_application_missing_on_server(installed, tk):
    installed.publish("9.0", app="otherapp")
    assert libbrenkconfig.update(APP, "1.0") is None
    assert bars(tk) == [10, 20, 100]
    time.sleep(0.3)
    assert "QUIT" not in installed.commands() and "NLST" in installed.commands()


@pytest.mark.parametrize("kind", ["refused", "login"])
def test_connect_or_login_failure(installed, tk, capsys, kind):
    if kind == "refused":
        settings(1)
    else:
        pathlib.Path("ajustes.ini").write_text(
            f"[actualizacion]\nservidor = 127.0.0.1\npuerto = {installed.port}\npassword = {PASSWORD}-wrong\n", encoding="utf-8")
    assert libbrenkconfig.update(APP, "1.0") is None
    assert balloons(tk) == [("SERVIDOR DE ACTUALIZACION SIN ACCESO", "", INFO)]
    assert bars(tk) == [10, 20]
    assert [e["kind"] for e in tk.journal()][-2:] == ["close", "tray_close"]
    out = capsys.readouterr()
    assert PASSWORD not in repr(tk.journal()) + out.out + out.err


def test_no_server_configured_skips_and_says_so(tk, capsys):
    assert libbrenkconfig.update(APP, "1.0") is None
    assert "servidor" in capsys.readouterr().out
    assert tk.journal() == []
    assert recorded()[APP]["ver"] == "1.0" and pathlib.Path("bak").is_dir()
    assert "servidor = \n" in pathlib.Path("ajustes.ini").read_text(encoding="utf-8")


# --- failed downloads and rejected files --------------------------------------------


def test_download_failure_keeps_the_executable(installed, tk):
    installed.publish("2.0", data=None)  # the version folder holds no executable
    assert libbrenkconfig.update(APP, "1.0") is None
    assert pathlib.Path(APP).read_bytes() == OLD
    titles = [b[0] for b in balloons(tk)]
    assert titles == ["Comienza descarga Update", "Error", "Update", "Renombra fichero"]
    error = tk.balloons()[1]
    assert error["icon"] == "none" and error["message"]
    assert bars(tk) == [10, 20, 30, 40, 70, 80, 90, 100]
    assert recorded()[APP]["ver"] == "1.0"


@pytest.mark.parametrize("case", ["unsigned", "forged", "no key", "other key"])
def test_file_failing_the_signature_is_not_swapped(installed, tk, case):
    installed.publish("2.0", signature=case != "unsigned")
    folder = installed.root / APP / "2.0"
    if case == "forged":
        (folder / APP).write_bytes(NEW[:-1] + b"!")
    elif case == "no key":
        settings(installed.port, clave="")
    elif case == "other key":
        settings(installed.port, clave=base64.b64encode(keypair()[0]).decode())
    assert libbrenkconfig.update(APP, "1.0") is None
    assert pathlib.Path(APP).read_bytes() == OLD
    assert not pathlib.Path("bak", APP + ".bak").exists()
    rejected = [b for b in balloons(tk) if b[0] == "Update rechazado"]
    assert len(rejected) == 1 and rejected[0][1]
    assert recorded()[APP]["ver"] == "1.0"
    assert installed.commands()[-1] == "QUIT"


@pytest.mark.parametrize("announced, shown", [
    (len(NEW) + 1, "Error"),             # the transfer ends short of the announced size
    (len(NEW) - 1, "Update rechazado"),  # only the announced bytes arrive: no longer the signed file
])
def test_file_not_matching_the_announced_size_is_not_swapped(installed, tk, announced, shown):
    installed.publish("2.0")
    (installed.root / APP / "2.0" / (APP + ".size")).write_text(str(announced))
    assert libbrenkconfig.update(APP, "1.0") is None
    assert pathlib.Path(APP).read_bytes() == OLD and recorded()[APP]["ver"] == "1.0"
    assert shown in [b[0] for b in balloons(tk)] and tk.popups("Acción necesaria") == []


class SpyTracker(libbrenkconfig.FtpUploadTracker):
    """The real tracker, recording its blocks and closes; `fail` makes a block's write fail."""

    blocks, closes, fail, after_close = [], [], None, None

    def handle(self, block):
        if self.fail and len(SpyTracker.blocks) == 2:
            raise self.fail
        SpyTracker.blocks.append(len(block))
        super().handle(block)

    def close(self):
        super().close()
        SpyTracker.closes.append(self.file.closed)
        if SpyTracker.after_close:
            SpyTracker.after_close()


@pytest.fixture
def spy(monkeypatch):
    monkeypatch.setattr(SpyTracker, "blocks", [])
    monkeypatch.setattr(SpyTracker, "closes", [])
    monkeypatch.setattr(libbrenkconfig, "FtpUploadTracker", SpyTracker)
    return SpyTracker


def test_download_streams_in_blocks_and_closes_the_tracker_after_a_failure(installed, tk, spy, monkeypatch):
    installed.publish("2.0")
    monkeypatch.setattr(spy, "fail", OSError(errno.ENOSPC, os.strerror(errno.ENOSPC)))
    assert libbrenkconfig.update(APP, "1.0") is None
    assert len(spy.blocks) == 2 and max(spy.blocks) <= 8192
    assert spy.closes == [True]  # the partial file was not left open
    assert ("Error", os.strerror(errno.ENOSPC), "none") in balloons(tk)
    assert pathlib.Path(APP).read_bytes() == OLD and tk.popups("Acción necesaria") == []


def test_version_write_failing_after_the_swap_still_restarts(installed, tk, spy, monkeypatch):
    def version_file_becomes_a_folder():
        os.remove("version.ver")
        os.mkdir("version.ver")

    monkeypatch.setattr(spy, "after_close", version_file_becomes_a_folder)
    installed.publish("2.0")
    assert run_swap() is None
    assert sum(spy.blocks) == len(NEW) and max(spy.blocks) <= 8192
    fallo = [b for b in tk.balloons() if b["title"] == "FALLO Renombra fichero"]
    assert len(fallo) == 1 and fallo[0]["message"] and fallo[0]["extra"] == APP and fallo[0]["icon"] == INFO
    assert pathlib.Path(APP).read_bytes() == NEW
    assert len(tk.popups("Acción necesaria")) == 1


def test_raw_signature_is_accepted(installed, tk):
    installed.publish("2.0")
    (installed.root / APP / "2.0" / (APP + ".sig")).write_bytes(sign(NEW, SK))
    run_swap()
    assert pathlib.Path(APP).read_bytes() == NEW


def test_failed_swap_balloon_and_no_restart(installed, tk):
    # Nothing to rename away: the swap fails, the call ends normally.
    os.remove(APP)
    installed.publish("2.0")
    assert libbrenkconfig.update(APP, "1.0") is None
    fallo = [b for b in tk.balloons() if b["title"] == "FALLO Renombra fichero"]
    assert len(fallo) == 1 and fallo[0]["icon"] == INFO and fallo[0]["extra"] == APP
    assert tk.popups("Acción necesaria") == []


def test_bak_as_plain_file_shows_the_error_popup(installed, tk):
    os.rmdir("bak")
    pathlib.Path("bak").write_text("not a folder")
    installed.publish("2.0")
    assert libbrenkconfig.update(APP, "1.0") is None  # not a first run, but the download cannot land
    assert [(p["function"], p["texts"], p["options"]) for p in tk.popups("ERROR")] == [
        ("popup_error", ["no se crea carpeta bak"], {"title": "ERROR", "keep_on_top": True})]
    assert ("Error", "Not a directory", "none") in balloons(tk)
    assert pathlib.Path(APP).read_bytes() == OLD


# --- single instance --------------------------------------------------------------


@pytest.fixture
def instances(tmp_path):
    """Start n processes whose executable is named like the application."""
    started = []
    exe = tmp_path / "inst" / APP
    exe.parent.mkdir()
    shutil.copy("/bin/sleep", exe)

    other = tmp_path / "inst" / APP.upper()
    shutil.copy("/bin/sleep", other)

    def start(n, differing_case=0):
        for path in [exe] * n + [other] * differing_case:
            started.append(subprocess.Popen([str(path), "60"]))
        time.sleep(0.2)

    yield start
    for p in started:
        p.kill()
        p.wait()


def test_four_instances_end_at_once(installed, tk, instances):
    instances(4)
    with pytest.raises(SystemExit) as exit_:
        libbrenkconfig.update(APP, "1.0")
    assert exit_.value.code == "ya se esta ejecutando"
    assert balloons(tk) == [("OJO, EJECUTADO DOS VECES", "", INFO)]
    assert installed.commands() == []


def test_three_instances_end_only_when_an_update_is_due(installed, tk, instances):
    instances(3, differing_case=2)  # names are compared exactly
    installed.publish("1.0")
    assert libbrenkconfig.update(APP, "1.0") is None  # no update due: goes on
    shutil.rmtree(installed.root / APP)
    installed.publish("2.0")
    with pytest.raises(SystemExit) as exit_:
        libbrenkconfig.update(APP, "1.0")
    assert exit_.value.code == "ya se esta ejecutando"
    assert pathlib.Path(APP).read_bytes() == OLD and "RETR" not in installed.commands()


# --- version text -------------------------------------------------------------------


@pytest.mark.parametrize("nversion, text", [(None, "1.0"), (2, "2"), ("2.5", "2.5"), (2.5, "2.5")])
def test_version_text(tk, nversion, text):
    pathlib.Path("version.ver").write_text("[otra]\nver = 1\n\n[" + APP + "]\nver = 0\n\n", encoding="utf-8")
    libbrenkconfig.update(APP, nversion)
    assert pathlib.Path("version.ver").read_text(encoding="utf-8") == f"[otra]\nver = 1\n\n[{APP}]\nver = {text}\n\n"


# --- failures raised to the caller ----------------------------------------------------


@pytest.mark.parametrize("layout, running, error", [
    ("file", "1.0", RuntimeError),      # the application's name is a file: CWD refused
    ("quit", "2.0", RuntimeError),      # no update due, and the server refuses QUIT
    ("nonnumeric", "1.0", ValueError),  # a version folder not named by a number
    ("2.0", "beta", ValueError),        # a recorded version not a number
])
def test_server_faults_reach_the_caller(installed, tk, layout, running, error):
    if layout == "file":
        (installed.root / APP).write_bytes(b"")
    elif layout == "quit":
        installed.publish("2.0")
        (installed.root / "QUIT.refused").touch()
    else:
        installed.publish("beta" if layout == "nonnumeric" else layout)
    with pytest.raises(error):
        libbrenkconfig.update(APP, running)
    assert pathlib.Path(APP).read_bytes() == OLD and "RETR" not in installed.commands()


@pytest.mark.parametrize("content, error", [
    (None, IsADirectoryError),                                   # unreadable
    (b"ver = 1.0\n", configparser.MissingSectionHeaderError),   # not an ini file
])
def test_unusable_version_file_reaches_the_caller(installed, tk, content, error):
    if content is None:
        os.mkdir("version.ver")
    else:
        pathlib.Path("version.ver").write_bytes(content)
    with pytest.raises(error):
        libbrenkconfig.update(APP, "1.0")
    assert tk.journal() == [] and installed.commands() == []
    if content is not None:
        assert pathlib.Path("version.ver").read_bytes() == content  # left as it was
