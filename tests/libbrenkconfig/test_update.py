"""The self-update against a real FTP server on 127.0.0.1."""

import configparser
import errno
import fcntl
import os
import pathlib
import shutil
import signal
import socket
import stat
import subprocess
import sys
import threading
import time

import pytest

import tkfixtures
from mislibrerias import libbrenkconfig
from ticking import Ticking

# Unique to this run, so that another run of the suite on the machine, with
# its own copies of the application running, counts none of ours; longer
# than the kernel's 15-character process name.
APP = f"telbrenk_update_{os.getpid()}"
BAR = "-PROGRESS_BAR-"
PEER = pathlib.Path(__file__).resolve().parent.parent / "peers" / "ftp_server.py"
PYTREE, TESTING = tkfixtures._PYTREE, tkfixtures.TESTING
SIGNER = PYTREE.parent / "tools" / "sign_release"
NEW = bytes(range(256)) * 200  # several download blocks
OLD = b"#!/bin/sh\necho anterior\n"
INFO = "information"
# Distinctive, so its absence from every text the user or the caller sees means something.
PASSWORD = "Pw-7c1e9d"


def signer(*args):
    done = subprocess.run([str(SIGNER), *map(str, args)], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return done.stdout.strip()


@pytest.fixture(scope="session")
def keys(tmp_path_factory):
    """The publisher's key file and its public key, and another publisher's public key."""
    folder = tmp_path_factory.mktemp("keys")
    public = signer("keygen", folder / "release.key")
    stranger = signer("keygen", folder / "other.key")
    return folder / "release.key", public, stranger


def test_signing_tool_keeps_its_secret_key_to_its_owner(tmp_path):
    key = tmp_path / "release.key"
    public = signer("keygen", key)
    assert stat.S_IMODE(os.stat(key).st_mode) == 0o600
    assert signer("public-key", key) == public
    secret = key.read_bytes()
    refused = [subprocess.run([str(SIGNER), *map(str, args)], capture_output=True, text=True) for args in (
        ("keygen", key),                                     # never over an existing key
        ("sign", key, APP, "2.0", tmp_path / "missing"),
        ("sign", tmp_path / "missing.key", APP, "2.0", key),
    )]
    assert [r.returncode for r in refused] == [1, 1, 1] and all(r.stderr for r in refused)
    assert key.read_bytes() == secret and not list(tmp_path.glob("*.sig"))


class Server:
    """A pyftpdlib child over a temporary root, with the record of commands."""

    def __init__(self, root, log, key):
        self.root, self.log, self.key = root, log, key
        self.proc = subprocess.Popen([sys.executable, str(PEER), str(root), "clientes", PASSWORD, str(log)],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.port = int(self.proc.stdout.readline())

    def folder(self, version, app=APP):
        return self.root / app / version

    def publish(self, *versions, data=NEW, signature=True, app=APP):
        """Version folders, listed by the server in this order, each with
        the executable signed for its application and version."""
        (self.root / app).mkdir(exist_ok=True)
        for v in versions:
            folder = self.folder(v, app)
            folder.mkdir()
            if data is not None:
                (folder / app).write_bytes(data)
                if signature:
                    signer("sign", self.key, app, v, folder / app)

    def commands(self):
        return [line.split(" ")[0] for line in self.log.read_text().splitlines()] if self.log.exists() else []

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=10)


@pytest.fixture
def server(tmp_path, keys):
    root = tmp_path / "srv"
    root.mkdir()
    s = Server(root, tmp_path / "ftp.log", keys[0])
    yield s
    s.stop()


@pytest.fixture
def settings(keys):
    def write(port, servidor="127.0.0.1", clave=keys[1]):
        pathlib.Path("ajustes.ini").write_text(
            f"[actualizacion]\nservidor = {servidor}\npuerto = {port}\nusuario = clientes\npassword = {PASSWORD}\n"
            f"clave_publica = {clave}\n\n", encoding="utf-8")
    return write


@pytest.fixture
def installed(server, settings):
    """A later run (bak exists) of the application installed in the working directory."""
    settings(server.port)
    pathlib.Path("bak").mkdir()
    pathlib.Path(APP).write_bytes(OLD)
    os.chmod(APP, 0o750)
    return server


def bars(tk):
    return [u["changes"]["value"] for u in tk.updates(key=BAR)]


def balloons(tk):
    return [(b["title"], b["message"], b["icon"]) for b in tk.balloons()]


def balloon(tk, title):
    found = [b["message"] for b in tk.balloons() if b["title"] == title]
    assert len(found) == 1, balloons(tk)
    return found[0]


def kinds(tk):
    return [e["kind"] for e in tk.journal()]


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


def assert_not_updated(tk, version="1.0"):
    assert pathlib.Path(APP).read_bytes() == OLD
    assert recorded()[APP]["ver"] == version
    assert tk.popups("Acción necesaria") == []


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
    # The version was rewritten a second after the swap.
    assert os.stat("version.ver").st_mtime_ns - os.stat("bak").st_mtime_ns >= 950_000_000
    # The splash was closed before the restart pop-up.
    entries = [(e["kind"], e.get("window", e.get("title"))) for e in tk.journal()]
    assert entries.index(("close", "Window Title")) < entries.index(("popup", "Acción necesaria"))
    # The server saw the Part's dialogue, one SIZE before the RETR.
    cmds = installed.commands()
    assert cmds.count("SIZE") == 1 and cmds.index("SIZE") < cmds.index("RETR")


def test_swapped_executable_keeps_the_mode_and_runs(installed, tk):
    installed.publish("2.0", data=b"#!/bin/sh\necho nuevo\n")
    run_swap()
    assert stat.S_IMODE(os.stat(APP).st_mode) == 0o750
    assert subprocess.run([os.path.abspath(APP)], capture_output=True, text=True).stdout == "nuevo\n"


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
    assert kinds(tk)[-1] == "tray_close"


def test_numeric_comparison_updates_1_10_to_1_9(installed, tk):
    installed.publish("1.9")
    run_swap("1.10")
    assert recorded()[APP]["ver"] == "1.9"


def test_first_run_lists_but_never_downloads(server, settings, tk):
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


@pytest.mark.parametrize("kind, reason", [
    ("refused", "127.0.0.1:1"),
    ("login", "530"),                # the server's own answer
    ("no server", "servidor"),       # nothing configured: the same as a server out of reach
])
def test_server_out_of_reach(installed, settings, tk, capsys, kind, reason):
    if kind == "refused":
        settings(1)
    elif kind == "login":
        pathlib.Path("ajustes.ini").write_text(
            f"[actualizacion]\nservidor = 127.0.0.1\npuerto = {installed.port}\npassword = {PASSWORD}-wrong\n",
            encoding="utf-8")
    else:
        os.remove("ajustes.ini")
    assert libbrenkconfig.update(APP, "1.0") is None
    assert balloons(tk) == [("SERVIDOR DE ACTUALIZACION SIN ACCESO", "", INFO)]
    assert bars(tk) == [10, 20]
    assert kinds(tk)[-2:] == ["close", "tray_close"]
    out = capsys.readouterr()
    assert reason in out.out
    assert PASSWORD not in repr(tk.journal()) + out.out + out.err
    assert_not_updated(tk)
    if kind == "no server":
        assert "servidor = \n" in pathlib.Path("ajustes.ini").read_text(encoding="utf-8")


def test_silent_and_stalled_servers_leave_other_threads_running(installed, settings, tk):
    """Each wait on the server gives the program's other threads their turns."""
    silent_server = socket.socket()
    silent_server.bind(("127.0.0.1", 0))
    silent_server.listen(4)  # the kernel accepts; nobody ever greets
    settings(silent_server.getsockname()[1])
    with Ticking() as ticker:
        assert libbrenkconfig.update(APP, "1.0") is None
    silent_server.close()
    assert balloons(tk)[0][0] == "SERVIDOR DE ACTUALIZACION SIN ACCESO"
    assert ticker.longest < 0.5, f"another thread waited {ticker.longest:.1f} s"

    # A transfer that stalls part-way is given up after the time-out.
    settings(installed.port)
    installed.publish("2.0")
    (installed.folder("2.0") / (APP + ".stall")).write_text("20000")
    start = time.monotonic()
    with Ticking() as ticker:
        assert libbrenkconfig.update(APP, "1.0") is None
    assert time.monotonic() - start < 15
    assert ticker.longest < 0.5, f"another thread waited {ticker.longest:.1f} s"
    assert "slow" in balloon(tk, "Error")
    assert_not_updated(tk)


# --- failed downloads and refused files --------------------------------------------


def test_download_failure_keeps_the_executable(installed, tk):
    installed.publish("2.0", data=None)  # the version folder holds no executable
    assert libbrenkconfig.update(APP, "1.0") is None
    assert_not_updated(tk)
    titles = [b[0] for b in balloons(tk)]
    assert titles == ["Comienza descarga Update", "Error", "Update", "Renombra fichero"]
    error = tk.balloons()[1]
    assert error["icon"] == "none" and "550" in error["message"]  # the server's answer
    assert bars(tk) == [10, 20, 30, 40, 70, 80, 90, 100]


@pytest.mark.parametrize("case, reason", [
    ("unsigned", "550"),              # the server's answer to the RETR of the .sig
    ("forged", "no es el firmado"),
    ("no key", "clave"),
    ("other key", "no es válida"),
    ("other version", "1.5"),         # a signed older build served as a newer one
    ("other application", "otherapp"),  # another application's signed build
    ("too large", "4096"),
])
def test_file_failing_the_origin_check_is_not_swapped(installed, settings, keys, tk, case, reason):
    installed.publish("2.0", signature=case != "unsigned")
    folder = installed.folder("2.0")
    if case == "forged":
        (folder / APP).write_bytes(NEW[:-1] + b"!")
    elif case == "no key":
        settings(installed.port, clave="")
    elif case == "other key":
        settings(installed.port, clave=keys[2])
    elif case in ("other version", "other application"):
        app, version = ("otherapp", "2.0") if case == "other application" else (APP, "1.5")
        installed.publish(version, data=b"another signed build", app=app)
        source = installed.folder(version, app)
        (folder / APP).write_bytes((source / app).read_bytes())
        (folder / (APP + ".sig")).write_bytes((source / (app + ".sig")).read_bytes())
        os.utime(folder, ns=(1, 1))  # still the first listed
    elif case == "too large":
        with open(folder / (APP + ".sig"), "a", encoding="utf-8") as f:
            f.write("\n" * 4096)
    assert libbrenkconfig.update(APP, "1.0") is None
    assert_not_updated(tk)
    assert not pathlib.Path("bak", APP + ".bak").exists()
    assert reason in balloon(tk, "Update rechazado")
    if case != "too large":  # an aborted transfer drops the connection: no QUIT to send
        assert installed.commands()[-1] == "QUIT"


@pytest.mark.parametrize("announced, reason", [
    (len(NEW) + 1, f"se han recibido {len(NEW)} bytes de los {len(NEW) + 1}"),
    (len(NEW) - 1, f"más de los {len(NEW) - 1} bytes"),  # and no more are written
])
def test_file_not_matching_the_announced_size_is_not_swapped(installed, tk, spy, announced, reason):
    """The whole signed file is sent, but not in the size the server announced."""
    installed.publish("2.0")
    (installed.folder("2.0") / (APP + ".size")).write_text(str(announced))
    assert libbrenkconfig.update(APP, "1.0") is None
    assert_not_updated(tk)
    assert reason in balloon(tk, "Update rechazado")
    assert sum(spy.blocks) <= announced


def test_refused_size_shows_the_servers_answer(installed, tk):
    installed.publish("2.0")
    (installed.folder("2.0") / (APP + ".size")).write_text("550 SIZE not allowed.")
    assert libbrenkconfig.update(APP, "1.0") is None
    assert "550 SIZE not allowed." in balloon(tk, "Error")
    assert_not_updated(tk)


class SpyTracker(libbrenkconfig.FtpUploadTracker):
    """The real tracker, recording its blocks and closes; `fail` makes the third block's write fail."""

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
    assert_not_updated(tk)


def test_disk_full_at_the_last_write_is_reported(installed, tk, monkeypatch):
    """The tracker's file gathers the blocks, so a full disk may refuse only
    the write that its close makes: the download fails all the same."""

    class FullDisk(libbrenkconfig.FtpUploadTracker):
        def __init__(self, totalSize, file, objsplash):
            super().__init__(totalSize, "/dev/full", objsplash)

    monkeypatch.setattr(libbrenkconfig, "FtpUploadTracker", FullDisk)
    installed.publish("2.0")
    assert libbrenkconfig.update(APP, "1.0") is None
    assert ("Error", os.strerror(errno.ENOSPC), "none") in balloons(tk)
    assert "Update rechazado" not in [b[0] for b in balloons(tk)]  # refused as a failed download
    assert_not_updated(tk)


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


def test_failed_swap_balloon_and_no_restart(installed, tk):
    # Nothing to keep as the previous executable: the swap fails, the call ends normally.
    os.remove(APP)
    installed.publish("2.0")
    assert libbrenkconfig.update(APP, "1.0") is None
    fallo = [b for b in tk.balloons() if b["title"] == "FALLO Renombra fichero"]
    assert len(fallo) == 1 and fallo[0]["icon"] == INFO and fallo[0]["extra"] == APP and APP in fallo[0]["message"]
    assert tk.popups("Acción necesaria") == []
    assert not os.path.exists(APP) and recorded()[APP]["ver"] == "1.0"


FS_IOC_GETFLAGS, FS_IOC_SETFLAGS, FS_IMMUTABLE_FL = 0x80086601, 0x40086602, 0x10


def set_immutable(path, on):
    """The file system's immutable flag: no rename, no link, no write, even for root."""
    fd = os.open(path, os.O_RDONLY)
    try:
        flags = bytearray(8)
        fcntl.ioctl(fd, FS_IOC_GETFLAGS, flags)
        value = int.from_bytes(flags[:4], sys.byteorder)
        value = value | FS_IMMUTABLE_FL if on else value & ~FS_IMMUTABLE_FL
        fcntl.ioctl(fd, FS_IOC_SETFLAGS, value.to_bytes(4, sys.byteorder) + bytes(4))
    finally:
        os.close(fd)


def test_refused_step_of_the_swap_keeps_the_running_executable(installed, tk, spy, monkeypatch):
    """The file system refuses every change to the download once it is complete."""
    download = pathlib.Path("bak", APP).resolve()
    probe = download.parent / "probe"
    probe.touch()
    try:
        set_immutable(probe, True)
    except OSError as e:
        pytest.skip(f"no immutable files here: {e}")
    set_immutable(probe, False)
    monkeypatch.setattr(spy, "after_close", lambda: set_immutable(download, True))
    installed.publish("2.0")
    try:
        assert libbrenkconfig.update(APP, "1.0") is None
    finally:
        set_immutable(download, False)
    assert_not_updated(tk)
    assert stat.S_IMODE(os.stat(APP).st_mode) == 0o750
    assert os.strerror(errno.EPERM) in balloon(tk, "FALLO Renombra fichero")


def test_bak_as_plain_file_shows_the_error_popup(installed, tk):
    os.rmdir("bak")
    pathlib.Path("bak").write_text("not a folder")
    installed.publish("2.0")
    assert libbrenkconfig.update(APP, "1.0") is None  # not a first run, but the download cannot land
    assert [(p["function"], p["texts"], p["options"]) for p in tk.popups("ERROR")] == [
        ("popup_error", ["no se crea carpeta bak"], {"title": "ERROR", "keep_on_top": True})]
    assert ("Error", "Not a directory", "none") in balloons(tk)
    assert pathlib.Path(APP).read_bytes() == OLD


# --- interrupts -------------------------------------------------------------------


def interrupt_main_when(condition):
    """Sends Ctrl-C's signal to the main thread once `condition()` holds."""
    main = threading.main_thread().ident

    def holds():
        try:
            return condition()
        except OSError:
            return False

    def watch():
        while not holds():
            time.sleep(0.005)
        signal.pthread_kill(main, signal.SIGINT)

    threading.Thread(target=watch, daemon=True).start()


@pytest.mark.parametrize("exception", [KeyboardInterrupt, SystemExit])
def test_interrupt_during_the_download_is_not_swallowed(installed, tk, spy, monkeypatch, exception):
    monkeypatch.setattr(spy, "fail", exception())
    installed.publish("2.0")
    with pytest.raises(exception):
        libbrenkconfig.update(APP, "1.0")
    assert_not_updated(tk)
    assert "Error" not in [b[0] for b in balloons(tk)]
    assert kinds(tk)[-1] == "tray_close"


def test_interrupt_in_the_pause_after_the_swap_still_records_the_version(installed, tk, ctrl_c):
    installed.publish("2.0")
    interrupt_main_when(lambda: pathlib.Path(APP).read_bytes() == NEW)
    with pytest.raises(KeyboardInterrupt):
        libbrenkconfig.update(APP, "1.0")
    assert pathlib.Path(APP).read_bytes() == NEW and recorded()[APP]["ver"] == "2.0"
    assert "FALLO Renombra fichero" not in [b[0] for b in balloons(tk)]
    assert kinds(tk)[-1] == "tray_close"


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


@pytest.mark.parametrize("configured", [True, False])
def test_four_instances_end_at_once(installed, tk, instances, configured):
    if not configured:
        os.remove("ajustes.ini")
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


# --- version file -------------------------------------------------------------------


@pytest.mark.parametrize("nversion, text", [(None, "1.0"), (2, "2"), ("2.5", "2.5"), (2.5, "2.5")])
def test_version_text(tk, nversion, text):
    pathlib.Path("version.ver").write_text("[otra]\nver = 1\n\n[" + APP + "]\nver = 0\n\n", encoding="utf-8")
    libbrenkconfig.update(APP, nversion)
    assert pathlib.Path("version.ver").read_text(encoding="utf-8") == f"[otra]\nver = 1\n\n[{APP}]\nver = {text}\n\n"


def test_version_file_survives_a_full_disk():
    """The disk takes no more than a few bytes of any file: the version
    file's rewrite fails, raised to the caller, and the file is left whole."""
    before = f"[otra]\nver = 7\n\n[{APP}]\nver = 1.0\n\n".encode()
    pathlib.Path("version.ver").write_bytes(before)
    code = f"""
import resource, signal, sys
sys.path[:0] = [{str(PYTREE)!r}, {str(TESTING)!r}]
import tkdriver
tkdriver.drive(True)
from mislibrerias import libbrenkconfig
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
resource.setrlimit(resource.RLIMIT_FSIZE, (24, resource.RLIM_INFINITY))
try:
    libbrenkconfig.update({APP!r}, "3.0")
except OSError as e:
    print("OSError", e.errno)
"""
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert f"OSError {errno.EFBIG}" in done.stdout, done.stdout + done.stderr
    assert pathlib.Path("version.ver").read_bytes() == before
    assert [n for n in os.listdir() if n.endswith(".tmp")] == []


@pytest.mark.parametrize("content, error", [
    ("servidor = 127.0.0.1\n", configparser.MissingSectionHeaderError),
    ("[actualizacion]\npuerto = 21\npuerto = 22\n", configparser.DuplicateOptionError),
    ("[actualizacion]\nservidor 127.0.0.1\n", configparser.ParsingError),
])
def test_damaged_settings_leave_the_version_file_and_the_first_run_alone(tk, content, error):
    pathlib.Path("ajustes.ini").write_text(content, encoding="utf-8")
    pathlib.Path("version.ver").write_text("[otra]\nver = 7\n\n", encoding="utf-8")
    with pytest.raises(error) as raised:
        libbrenkconfig.update(APP, "1.0")
    assert "ajustes.ini" in str(raised.value) and "line" in str(raised.value)
    assert pathlib.Path("version.ver").read_text(encoding="utf-8") == "[otra]\nver = 7\n\n"
    assert not os.path.lexists("bak")
    assert tk.journal() == []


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
    assert kinds(tk)[-1] == "tray_close"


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
