"""Settings-holder merge and shared variables."""

import configparser
import os
import stat
import sys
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


UNWRITABLE = """
import configparser, os, sys
sys.path.insert(0, sys.argv[1])
from mislibrerias import libbrenkconfig as lib
os.chdir(sys.argv[2])
h = type("H", (), {})()
h.ficheroini = "config.ini"
h.configparser = configparser.ConfigParser()
h.configparser.read("config.ini", encoding="utf-8")
h.modelo = [{"api": {"client_id": "", "client_secret": ""}}]
print(lib.manejoini(h), lib.actualizar_variables(h))
"""


def merge_as_other_user(file_mode, folder_writable):
    """Runs a merge over config.ini ("[api] client_id = keep") in a fresh
    folder, in a process for which the file and the folder have the given
    rights. File modes do not bind root: as root, the merge runs as nobody.
    Returns the merge's output lines and the file's content afterwards."""
    import pwd
    import shutil
    import subprocess
    import tempfile

    folder = tempfile.mkdtemp()
    try:
        path = os.path.join(folder, "config.ini")
        with open(path, "w", encoding="utf-8") as f:
            f.write("[api]\nclient_id = keep\n")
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
        tree = os.path.dirname(os.path.dirname(lib.__file__))
        done = subprocess.run([sys.executable, "-c", UNWRITABLE, tree, folder], capture_output=True,
                              text=True, check=True, **kwargs)
        with open(path, encoding="utf-8") as f:
            return done.stdout.splitlines(), f.read(), sorted(os.listdir(folder))
    finally:
        os.chmod(folder, 0o700)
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


def test_file_mode_is_kept_across_the_rewrite():
    with open("config.ini", "w", encoding="utf-8") as f:
        f.write("[api]\n")
    os.chmod("config.ini", 0o640)
    Holder(CRM_MODEL)
    assert stat.S_IMODE(os.stat("config.ini").st_mode) == 0o640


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
