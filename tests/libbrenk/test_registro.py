"""The registry's stand-in on Linux, as conexiondatosreg reads it: an ini file
named by fichero_registro in ajustes.ini, failing as the Windows registry
fails."""

import os

import pytest

from libbrenk_helpers import write_ajustes
from other_user import UserFolder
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


# Runs conexiondatosreg in a folder of a user for whom file modes count,
# holding registro.ini as `make` leaves it (made by this process, so as root
# it is not the user's). Returns the class of what it raised, its text and
# its filename.
def read_in_child(make, setting="registro.ini"):
    with UserFolder() as user:
        user.write("ajustes.ini", f"[libbrenk]\nfichero_registro = {setting}\n")
        make(str(user.path / "registro.ini"))
        result = user.run(f"from mislibrerias import libbrenk\nlibbrenk.conexiondatosreg({KEY!r})")
    return result["error"] or "returned", result.get("text", ""), result["filename"]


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
