"""The registry's stand-in on Linux, as conexiondatosreg reads it: an ini file
named by fichero_registro in ajustes.ini, failing as the Windows registry
fails."""

import json
import os
import pwd
import shutil
import subprocess
import sys
import tempfile

import pytest

from libbrenk_helpers import write_ajustes
from mislibrerias import libbrenk

KEY = "SOFTWARE\\Sage\\Sage50"


def stand_in(content, encoding="utf-8"):
    with open("registro.ini", "wb") as f:
        f.write(content.encode(encoding))


@pytest.mark.parametrize("content, encoding, creg, address", [
    ("[SOFTWARE\\Sage\\Sage50]\ninstancia = SERVIDOR\\SQLEXPRESS\n", "utf-8", KEY, "SERVIDOR\\SQLEXPRESS"),
    # What Windows editors write: a byte-order mark, CR LF, ANSI text.
    ("[SOFTWARE\\Sage\\Sage50]\r\nInstancia=EQUIPO-ÑANDÚ\\SQL\r\n", "utf-8-sig", KEY, "EQUIPO-ÑANDÚ\\SQL"),
    ("[SOFTWARE\\Sage\\Sage50]\r\ninstancia = EQUIPO-ÑANDÚ\r\n", "cp1252", KEY, "EQUIPO-ÑANDÚ"),
    # configparser's own syntax: comments, ":" as the delimiter, values
    # taken literally (no "%" interpolation, no escapes).
    ("# Sage\n; 50\n[SOFTWARE\\Sage\\Sage50]\n  # indented\ninstancia: 100%\\s\n", "utf-8", KEY, "100%\\s"),
    # Key paths compare as the registry compares them, with either slash.
    ("[software\\sage\\SAGE50]\ninstancia = a\n", "utf-8", "/SOFTWARE/Sage/Sage50/", "a"),
    # The first of two sections naming one key stands.
    ("[SOFTWARE\\Sage\\Sage50]\ninstancia = first\n[software\\sage\\sage50]\ninstancia = second\n", "utf-8",
     KEY, "first"),
], ids=["plain", "utf-8-with-mark", "ansi", "ini-syntax", "any-case-any-slash", "first-section"])
def test_the_stand_in_is_read_as_an_ini_file(workdir, content, encoding, creg, address):
    stand_in(content, encoding)
    assert libbrenk.conexiondatosreg(creg)["direccion_servidor"] == address


@pytest.mark.parametrize("setting, content, missing", [
    (None, "[SOFTWARE\\Sage\\Sage50]\notro = 1\n", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Sage\\Sage50\\instancia"),
    (None, "[SOFTWARE\\Otra]\ninstancia = 1\n", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Sage\\Sage50"),
    (None, None, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Sage\\Sage50"),
    ("", "[SOFTWARE\\Sage\\Sage50]\ninstancia = 1\n", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Sage\\Sage50"),
], ids=["no-value", "no-key", "no-file", "no-setting"])
def test_what_is_not_there_is_file_not_found(workdir, setting, content, missing):
    if setting is not None:
        write_ajustes({"fichero_registro": setting})
    if content is not None:
        stand_in(content)
    with pytest.raises(FileNotFoundError) as raised:
        libbrenk.conexiondatosreg(KEY)
    assert raised.value.filename == missing


# Runs conexiondatosreg in a fresh folder holding registro.ini as `make`
# leaves it, in a child process for which the file has the given rights
# (file modes do not bind root: as root, the child runs as nobody). Returns
# the class of what it raised, its text and its filename.
READ = """
import json, sys
sys.path.insert(0, sys.argv[1])
from mislibrerias import libbrenk
try:
    libbrenk.conexiondatosreg("SOFTWARE\\\\Sage\\\\Sage50")
    print(json.dumps(["returned", "", None]))
except Exception as e:
    print(json.dumps([type(e).__name__, str(e), getattr(e, "filename", None)]))
"""


def read_in_child(make, setting="registro.ini"):
    folder = tempfile.mkdtemp()
    try:
        with open(os.path.join(folder, "ajustes.ini"), "w", encoding="utf-8") as f:
            f.write(f"[libbrenk]\nfichero_registro = {setting}\n")
        make(os.path.join(folder, "registro.ini"))
        kwargs = {}
        if os.geteuid() == 0:
            nobody = pwd.getpwnam("nobody")
            for path in (folder, os.path.join(folder, "ajustes.ini")):
                os.chown(path, nobody.pw_uid, nobody.pw_gid)
            kwargs = {"user": nobody.pw_uid, "group": nobody.pw_gid, "extra_groups": []}
        tree = os.path.dirname(os.path.dirname(libbrenk.__file__))
        env = dict(os.environ, XDG_DATA_HOME=os.path.join(folder, "userdata"))
        done = subprocess.run([sys.executable, "-c", READ, tree], cwd=folder, env=env, capture_output=True,
                              text=True, check=True, **kwargs)
        return json.loads(done.stdout.splitlines()[-1])
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def unreadable(path):
    with open(path, "w", encoding="utf-8") as f:
        f.write("[SOFTWARE\\Sage\\Sage50]\ninstancia = 1\n")
    os.chmod(path, 0)


# A stand-in that stands but cannot be read is no missing key: it fails as
# the registry fails without the right to read, naming the file.
@pytest.mark.parametrize("make, setting, error", [
    (unreadable, "registro.ini", "PermissionError"),
    (os.mkdir, "registro.ini", "IsADirectoryError"),
    (lambda path: None, "/proc/self/mem", "OSError"),  # opens, and every read fails
], ids=["no-right-to-read", "folder", "read-error"])
def test_a_stand_in_that_cannot_be_read_is_an_os_error_naming_it(make, setting, error):
    raised, text, filename = read_in_child(make, setting)
    assert raised == error
    assert setting in (filename or "") + text
