"""Settings-holder merge and shared variables."""

import configparser
import json
import os
import pathlib
import pwd
import stat
import subprocess
import sys
import time
import types

import pytest

from mislibrerias import libbrenkconfig as lib

CRM_MODEL = [{"api": {"client_id": "", "client_secret": ""}}]
CONF_MODEL = [
    {"api": {"client_id": "", "client_secret": "", "camposlibres": ""}},
    {"windows": {"idioma": "es", "autocierre_tiempo": "5", "tema": "DarkBlue16", "appandroid": "0"}},
]


class Holder:
    """A holder built in plain Python, as a main program could write one."""

    def __init__(self, modelo, ficheroini="config.ini"):
        self.ficheroini = ficheroini
        self.configparser = configparser.ConfigParser()
        self.configparser.read(ficheroini, encoding="utf-8")
        self.modelo = modelo
        self.lnuevo = lib.manejoini(self)


def read(name="config.ini"):
    with open(name, encoding="utf-8", newline="") as f:
        return f.read()


def test_first_run_creates_the_file_in_model_order():
    h = Holder(CONF_MODEL)
    assert h.lnuevo is True
    assert read() == (
        "[api]\nclient_id = \nclient_secret = \ncamposlibres = \n\n"
        "[windows]\nidioma = es\nautocierre_tiempo = 5\ntema = DarkBlue16\nappandroid = 0\n\n"
    )


def test_complete_file_is_rewritten_without_comments_and_keeps_empty_values():
    with open("config.ini", "w", encoding="utf-8") as f:
        f.write("; a comment\n[api]\nclient_id=abc\n  # indented comment\nclient_secret:\n[otra]\nx = 1\n")
    h = Holder(CRM_MODEL)
    assert h.lnuevo is False
    assert read() == "[api]\nclient_id = abc\nclient_secret = \n\n[otra]\nx = 1\n\n"


def test_larger_model_adds_after_existing_options_and_sections():
    Holder(CRM_MODEL)
    with open("config.ini", "a", encoding="utf-8") as f:
        f.write("[otra]\nx = 1\n")
    h = Holder(CONF_MODEL)
    assert h.lnuevo is True
    assert read() == (
        "[api]\nclient_id = \nclient_secret = \ncamposlibres = \n\n[otra]\nx = 1\n\n"
        "[windows]\nidioma = es\nautocierre_tiempo = 5\ntema = DarkBlue16\nappandroid = 0\n\n"
    )


@pytest.mark.parametrize(
    "content, model, flag, expected",
    [
        # a section named in another case is another section
        ("[API]\nclient_id = a\n", CRM_MODEL, True,
         "[API]\nclient_id = a\n\n[api]\nclient_id = \nclient_secret = \n\n"),
        # an option named in another case is present and comes back in lower case
        ("[api]\nCLIENT_ID = a\nClient_Secret = b\n", CRM_MODEL, False,
         "[api]\nclient_id = a\nclient_secret = b\n\n"),
        # the default section counts as present, and is written first
        ("[DEFAULT]\nclient_secret = d\n[api]\nclient_id = a\n", CRM_MODEL, False,
         "[DEFAULT]\nclient_secret = d\n\n[api]\nclient_id = a\n\n"),
        # a section without options sets no flag
        ("", [{"vacia": {}}], False, "[vacia]\n\n"),
        # several sections in one element are visited in map order
        ("", [{"b": {"x": "1"}, "a": {"y": "2"}}], True, "[b]\nx = 1\n\n[a]\ny = 2\n\n"),
        # multi-line values continue with a tab
        ("[api]\nclient_id = one\n  two\nclient_secret = s\n", CRM_MODEL, False,
         "[api]\nclient_id = one\n\ttwo\nclient_secret = s\n\n"),
    ],
)
def test_merge_cases(content, model, flag, expected):
    with open("config.ini", "w", encoding="utf-8") as f:
        f.write(content)
    assert Holder(model).lnuevo is flag
    assert read() == expected


def test_non_ascii_values_survive_any_number_of_rewrites():
    value = '"CF1|Texto|Razón Social", "CF2|N|Código postal",'
    Holder(CONF_MODEL)
    for _ in range(3):
        h = Holder(CONF_MODEL)
        h.configparser.set("api", "camposlibres", value)
        lib.manejoini(h)
    assert Holder(CONF_MODEL).configparser.get("api", "camposlibres") == value


def test_other_encoding_is_used_when_given():
    h = types.SimpleNamespace(ficheroini="x.ini", configparser=configparser.ConfigParser(),
                              modelo=[{"s": {"o": "ñ"}}])
    assert lib.manejoini(h, "latin-1") is True
    assert open("x.ini", "rb").read() == "[s]\no = ñ\n\n".encode("latin-1")


MERGE = """
import configparser, json, os, sys
sys.path.insert(0, sys.argv[1])
from mislibrerias import libbrenkconfig as lib
os.chdir(sys.argv[2])
h = type("H", (), {})()
h.ficheroini = "config.ini"
h.configparser = configparser.ConfigParser()
h.configparser.read("config.ini", encoding="utf-8")
h.modelo = json.loads(sys.argv[3])
print(lib.manejoini(h), lib.actualizar_variables(h))
"""

needs_root = pytest.mark.skipif(os.geteuid() != 0, reason="needs root (another user, a file system of its own)")


def merge_as_other_user(file_mode, folder_writable, folder=None, content="[api]\nclient_id = keep\n",
                        model=CRM_MODEL, before_merge=None):
    """Runs a merge over config.ini (`content`) in a fresh folder (or in
    `folder`), in a process for which the file and the folder have the given
    rights. File modes do not bind root: as root, the merge runs as nobody.
    Returns the merge's output lines, the file's content afterwards and the
    folder's names."""
    import pwd
    import shutil
    import subprocess
    import tempfile

    own_folder = folder is None
    folder = tempfile.mkdtemp() if own_folder else str(folder)
    try:
        path = os.path.join(folder, "config.ini")
        with open(path, "w", encoding="utf-8") as f:
            f.write(content)
        os.chmod(path, file_mode)
        kwargs = {}
        if os.geteuid() == 0:
            nobody = pwd.getpwnam("nobody")
            os.chown(path, nobody.pw_uid, nobody.pw_gid)
            if folder_writable:
                os.chown(folder, nobody.pw_uid, nobody.pw_gid)
            else:
                os.chmod(folder, 0o755)
            kwargs = {"user": nobody.pw_uid, "group": nobody.pw_gid, "extra_groups": []}
        elif not folder_writable:
            os.chmod(folder, 0o555)
        if before_merge:
            before_merge()
        tree = os.path.dirname(os.path.dirname(lib.__file__))
        done = subprocess.run([sys.executable, "-c", MERGE, tree, folder, json.dumps(model)], capture_output=True,
                              text=True, check=True, **kwargs)
        with open(path, encoding="utf-8") as f:
            return done.stdout.splitlines(), f.read(), sorted(os.listdir(folder))
    finally:
        os.chmod(folder, 0o700)
        if own_folder:
            shutil.rmtree(folder, ignore_errors=True)


def test_unwritable_file_prints_the_error_and_keeps_defaults():
    lines, content, names = merge_as_other_user(stat.S_IRUSR, folder_writable=True)
    assert lines[0].startswith("No se grabo fichero config  [Errno 13]")
    assert lines[1] == "True {'client_id': 'keep', 'client_secret': ''}"
    assert content == "[api]\nclient_id = keep\n"
    assert names == ["config.ini"]


def test_writable_file_in_a_folder_that_takes_no_new_file_is_rewritten_in_place():
    lines, content, names = merge_as_other_user(0o644, folder_writable=False)
    assert lines == ["True {'client_id': 'keep', 'client_secret': ''}"]
    assert content == "[api]\nclient_id = keep\nclient_secret = \n\n"
    assert names == ["config.ini"]


def test_missing_folder_prints_the_error_for_the_file(capsys):
    h = Holder(CRM_MODEL, ficheroini=os.path.join("nada", "config.ini"))
    out = capsys.readouterr().out
    assert out.startswith("No se grabo fichero config  [Errno 2]") and "nada" in out
    assert h.lnuevo is True
    assert not os.path.exists("nada")


def test_failure_line_without_a_console_is_dropped(monkeypatch):
    monkeypatch.setattr(sys, "stdout", None)  # a windowed program has no sys.stdout
    assert Holder(CRM_MODEL, ficheroini=os.path.join("nada", "config.ini")).lnuevo is True


def test_failed_write_leaves_the_previous_content_and_no_stray_file(capsys):
    with open("config.ini", "w", encoding="utf-8") as f:
        f.write("[api]\nclient_id = ñ\nclient_secret = x\n")
    h = types.SimpleNamespace(ficheroini="config.ini", configparser=configparser.ConfigParser(),
                              modelo=CRM_MODEL)
    h.configparser.read("config.ini", encoding="utf-8")
    lib.manejoini(h, "ascii")  # cannot encode the value: the write fails part-way
    assert "No se grabo fichero config " in capsys.readouterr().out
    assert read() == "[api]\nclient_id = ñ\nclient_secret = x\n"
    assert os.listdir(".") == ["config.ini"]


def untouched_since(path, before):
    st = os.stat(path)
    return (st.st_ino, st.st_mtime_ns) == before


def test_file_that_already_holds_the_merge_is_not_rewritten_and_its_leftovers_still_go():
    merged = "[api]\nclient_id = keep\nclient_secret = \n\n[otra]\nx = 1\n\n"
    with open("config.ini", "w", encoding="utf-8") as f:
        f.write(merged)
    os.utime("config.ini", ns=(10**18, 10**18))
    before = (os.stat("config.ini").st_ino, 10**18)
    leftover = ".config.ini.0123456789abcdef.tmp"
    with open(leftover, "w", encoding="utf-8") as f:
        f.write("[api]\nclient_secret = clear\n")
    h = Holder(CRM_MODEL)
    assert h.lnuevo is False and lib.actualizar_variables(h) == {"client_id": "keep", "client_secret": ""}
    assert untouched_since("config.ini", before) and read() == merged
    assert os.listdir(".") == ["config.ini"]
    Holder(CONF_MODEL)  # new bytes: a rewrite
    assert not untouched_since("config.ini", before) and "[windows]" in read()


def test_unwritable_file_that_already_holds_the_merge_still_prints_the_error():
    lines, content, names = merge_as_other_user(stat.S_IRUSR, folder_writable=True,
                                                content="[api]\nclient_id = keep\nclient_secret = \n\n")
    assert lines[0].startswith("No se grabo fichero config  [Errno 13]")
    assert lines[1] == "False {'client_id': 'keep', 'client_secret': ''}"
    assert content == "[api]\nclient_id = keep\nclient_secret = \n\n" and names == ["config.ini"]


def test_file_mode_is_kept_across_the_rewrite():
    with open("config.ini", "w", encoding="utf-8") as f:
        f.write("[api]\n")
    os.chmod("config.ini", 0o640)
    Holder(CRM_MODEL)
    assert stat.S_IMODE(os.stat("config.ini").st_mode) == 0o640


@needs_root
def test_owner_and_group_are_kept_across_the_rewrite():
    with open("config.ini", "w", encoding="utf-8") as f:
        f.write("[api]\n")
    nobody = pwd.getpwnam("nobody")
    os.chown("config.ini", nobody.pw_uid, nobody.pw_gid)
    os.chmod("config.ini", 0o640)
    Holder(CRM_MODEL)
    st = os.stat("config.ini")
    assert (st.st_uid, st.st_gid, stat.S_IMODE(st.st_mode)) == (nobody.pw_uid, nobody.pw_gid, 0o640)
    assert "client_secret" in read()


@pytest.mark.parametrize("link", ["relative", "absolute", "chain", "dangling"])
def test_linked_settings_file_stays_a_link_to_its_rewritten_target(link):
    """config.ini in folder "conf" is a link to "real/config.ini"."""
    os.mkdir("conf")
    os.mkdir("real")
    if link != "dangling":
        with open(os.path.join("real", "config.ini"), "w", encoding="utf-8") as f:
            f.write("[api]\nclient_id = keep\n")
    points_to = {
        "relative": os.path.join("..", "real", "config.ini"),
        "absolute": os.path.abspath(os.path.join("real", "config.ini")),
        "chain": "step.ini",
        "dangling": os.path.join("..", "real", "config.ini"),
    }[link]
    if link == "chain":
        os.symlink(os.path.join("..", "real", "config.ini"), os.path.join("conf", "step.ini"))
    os.symlink(points_to, os.path.join("conf", "config.ini"))
    Holder(CRM_MODEL, ficheroini=os.path.join("conf", "config.ini"))
    assert os.readlink(os.path.join("conf", "config.ini")) == points_to
    keep = "" if link == "dangling" else "keep"
    assert read(os.path.join("real", "config.ini")) == f"[api]\nclient_id = {keep}\nclient_secret = \n\n"
    assert os.listdir("real") == ["config.ini"]
    assert sorted(os.listdir("conf")) == (["config.ini", "step.ini"] if link == "chain" else ["config.ini"])


def test_leftovers_of_killed_rewrites_of_the_file_are_removed_and_nothing_else():
    ours = [".config.ini.0123456789abcdef.tmp", ".config.ini.fedcba9876543210.tmp"]
    others = [".ajustes.ini.0123456789abcdef.tmp", ".config.ini.0123.tmp", ".config.ini.0123456789ABCDEF.tmp",
              "config.ini.0123456789abcdef.tmp", ".config.ini.0123456789abcdef.tmp.keep"]
    for name in ours + others:
        with open(name, "w", encoding="utf-8") as f:
            f.write("[api]\nclient_secret = clear\n")
    Holder(CRM_MODEL)
    assert sorted(os.listdir(".")) == sorted(others + ["config.ini"])


KILLED_MERGE = """
import configparser, sys
sys.path.insert(0, sys.argv[1])
from mislibrerias import libbrenkconfig as lib
h = type("H", (), {})()
h.ficheroini = "config.ini"
h.configparser = configparser.ConfigParser()
h.configparser.read("config.ini", encoding="utf-8")
h.configparser.set("api", "camposlibres", "x" * 48_000_000)
h.modelo = [{"api": {"client_id": "", "client_secret": ""}}]
print("merging", flush=True)
lib.manejoini(h)
"""


def test_rewrite_killed_part_way_leaves_the_old_file_and_a_private_leftover_that_the_next_one_removes():
    """A child merges a large file (so that its write takes a while) and is
    killed with SIGKILL as soon as its new file appears beside config.ini."""
    old = "[api]\nclient_id = keep\nclient_secret = hand-typed password\n"
    tree = os.path.dirname(os.path.dirname(lib.__file__))
    landed = 0
    for _ in range(20):
        with open("config.ini", "w", encoding="utf-8") as f:
            f.write(old)
        os.chmod("config.ini", 0o600)
        child = subprocess.Popen([sys.executable, "-c", KILLED_MERGE, tree], stdout=subprocess.PIPE, text=True)
        assert child.stdout.readline() == "merging\n"
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and child.poll() is None:
            if any(name.endswith(".tmp") for name in os.listdir(".")):
                break
        child.kill()
        child.wait()
        child.stdout.close()
        leftovers = [name for name in os.listdir(".") if name.endswith(".tmp")]
        if not leftovers:
            continue  # the kill came after the rename
        landed += 1
        assert read() == old
        for name in leftovers:
            assert name.startswith(".config.ini.") and stat.S_IMODE(os.stat(name).st_mode) == 0o600
        if landed == 3:
            break
    assert landed, "no kill landed while the new file was being written"
    Holder(CRM_MODEL)
    assert os.listdir(".") == ["config.ini"]
    assert stat.S_IMODE(os.stat("config.ini").st_mode) == 0o600


@pytest.fixture
def small_disk():
    """A 64 KiB file system of its own, mounted for the test where another
    user can reach it."""
    import shutil
    import tempfile

    mount = tempfile.mkdtemp(prefix="brenk-disk-")
    os.chmod(mount, 0o755)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k,mode=0755", "tmpfs", mount], check=True)
    try:
        yield pathlib.Path(mount)
    finally:
        subprocess.run(["umount", mount], check=True)
        shutil.rmtree(mount)


def fill(folder):
    """Writes a root-owned file into `folder` until the disk is full."""
    def run():
        with open(os.path.join(folder, "filler"), "wb", buffering=0) as f:
            try:
                while True:
                    f.write(b"\0" * 1024)
            except OSError as error:
                assert error.errno == 28
    return run


@needs_root
@pytest.mark.parametrize("folder_takes_new_file", [True, False])
def test_full_disk_leaves_the_old_content_whole(small_disk, folder_takes_new_file):
    old = "[api]\nclient_id = " + "k" * 3000 + "\n[actualizacion]\nservidor = ftp.example\n"
    folder = small_disk / "work"
    folder.mkdir()
    lines, content, names = merge_as_other_user(
        0o644, folder_takes_new_file, folder=folder, content=old,
        model=[{"api": {"client_id": "", "client_secret": "s" * 3000}}], before_merge=fill(folder))
    assert lines[0].startswith("No se grabo fichero config  [Errno 28]") and "config.ini" in lines[0]
    assert lines[1].startswith("True {'client_id': 'kkk")
    assert content == old
    assert names == ["config.ini", "filler"]


@pytest.mark.parametrize("existing", [True, False])
def test_unknown_encoding_fails_before_any_file_is_touched(existing):
    if existing:
        with open("config.ini", "w", encoding="utf-8") as f:
            f.write("[api]\nclient_id = keep\n")
    h = types.SimpleNamespace(ficheroini="config.ini", configparser=configparser.ConfigParser(),
                              modelo=CRM_MODEL)
    h.configparser.read("config.ini", encoding="utf-8")

    def open_here():
        here = os.getcwd()
        names = []
        for fd in os.listdir("/proc/self/fd"):
            try:
                names.append(os.readlink(f"/proc/self/fd/{fd}"))
            except OSError:
                pass
        return [name for name in names if name.startswith(here)]

    with pytest.raises(LookupError):
        lib.manejoini(h, "no-such-encoding")
    assert open_here() == []
    assert os.listdir(".") == (["config.ini"] if existing else [])
    if existing:
        assert read() == "[api]\nclient_id = keep\n"


@pytest.mark.parametrize(
    "holder, error",
    [
        (types.SimpleNamespace(configparser=configparser.ConfigParser(), modelo=CRM_MODEL), AttributeError),
        (types.SimpleNamespace(ficheroini="c.ini", configparser=configparser.ConfigParser(),
                               modelo=[["api"]]), AttributeError),
        (types.SimpleNamespace(ficheroini="c.ini", configparser=configparser.ConfigParser(),
                               modelo=[{"api": {"n": 5}}]), TypeError),
    ],
)
def test_malformed_holders_fail_without_touching_the_file(holder, error):
    with pytest.raises(error):
        lib.manejoini(holder)
    assert not os.path.exists("c.ini")


def test_value_refused_by_interpolation_fails_before_the_rewrite():
    with open("config.ini", "w", encoding="utf-8") as f:
        f.write("[api]\nclient_id = 50%\n")
    with pytest.raises(configparser.InterpolationSyntaxError):
        Holder(CRM_MODEL)
    assert read() == "[api]\nclient_id = 50%\n"


def test_escaped_percent_reads_back_unchanged():
    with open("config.ini", "w", encoding="utf-8") as f:
        f.write("[api]\nclient_id = 50%%\n")
    h = Holder(CRM_MODEL)
    assert lib.actualizar_variables(h)["client_id"] == "50%"
    assert "client_id = 50%%\n" in read()


def test_variables_follow_the_parser_not_the_file():
    h = Holder(CONF_MODEL)
    first = lib.actualizar_variables(h)
    assert list(first) == ["client_id", "client_secret", "camposlibres", "idioma",
                           "autocierre_tiempo", "tema", "appandroid"]
    assert None not in first.values()
    second = lib.actualizar_variables(h)
    second["client_id"] = "changed"
    assert first["client_id"] == ""
    h.configparser.remove_option("windows", "tema")
    assert lib.actualizar_variables(h)["tema"] is None


def test_repeated_option_name_keeps_first_position_and_later_value():
    h = types.SimpleNamespace(configparser=configparser.ConfigParser(),
                              modelo=[{"a": {"x": "1", "y": "2"}}, {"b": {"x": "3"}}])
    h.configparser.read_string("[a]\nx = 1\ny = 2\n[b]\nx = 3\n")
    assert list(lib.actualizar_variables(h).items()) == [("x", "3"), ("y", "2")]
