"""Settings files as Windows machines leave them (a byte-order mark, ANSI
text, CR LF line ends) are read by every reader and rewritten as plain
UTF-8; secret options reach the file protected and never show in an error;
the key they are protected with is kept owner-only."""

import base64
import configparser
import os
import pathlib
import stat
import sys

import ajustes_probe
import pytest

from api_teamleader import crmgate
from mislibrerias import libbrenk, libbrenkconfig
from full_disk import needs_root, run_on_full_disk
from other_user import UserFolder

BOM = b"\xef\xbb\xbf"


def crm_holder_reads(content):
    pathlib.Path("config.ini").write_bytes(content.replace(b"@", b"[api]\r\nclient_id = ", 1))
    return crmgate.conf().cvariables["client_id"], "config.ini"


def ajustes_reads(content):
    pathlib.Path("ajustes.ini").write_bytes(content.replace(b"@", b"[sub]\r\nhost = ", 1))
    return ajustes_probe.load("sub", [("host", "x", False)])["host"], "ajustes.ini"


def version_file_reads(content, monkeypatch, tk):
    pathlib.Path("version.ver").write_bytes(content.replace(b"@", b"[otra]\r\nver = ", 1))
    monkeypatch.setattr(sys, "argv", ["prog", "s"])
    try:
        libbrenkconfig.update("telbrenk_settings_app", "2.0")
    except SystemExit:
        pass
    parser = configparser.ConfigParser()
    parser.read("version.ver", encoding="utf-8")
    assert parser["telbrenk_settings_app"]["ver"] == "2.0"
    return parser["otra"]["ver"], "version.ver"


READERS = [crm_holder_reads, ajustes_reads, version_file_reads]


def read_with(reader, content, monkeypatch, tk):
    if reader is version_file_reads:
        return reader(content, monkeypatch, tk)
    return reader(content)


@pytest.mark.parametrize("reader", READERS, ids=lambda r: r.__name__)
@pytest.mark.parametrize("content, expected, ansi", [
    (BOM + "@Razón € “x”\r\n".encode("utf-8"), "Razón € “x”", False),   # Notepad's UTF-8
    ("@Razón € “x”\r\n".encode("cp1252"), "Razón € “x”", True),          # saved as ANSI
    (b"@a\x81b\r\n", "a\x81b", True),                                    # a byte cp1252 leaves undefined
], ids=["bom", "ansi", "undefined-byte"])
def test_windows_files_are_read_and_rewritten_as_utf8(reader, content, expected, ansi, monkeypatch, tk, capsys):
    value, name = read_with(reader, content, monkeypatch, tk)
    assert value == expected
    out = capsys.readouterr().out
    assert (name in out and "windows-1252" in out) == ansi
    written = pathlib.Path(name).read_bytes()
    assert not written.startswith(BOM) and expected in written.decode("utf-8") and b"\r" not in written


def stored_secret():
    parser = configparser.ConfigParser()
    parser.read("config.ini", encoding="utf-8")
    return parser["api"]["client_secret"]


def test_clear_client_secret_is_stored_protected_and_read_back_clear():
    pathlib.Path("config.ini").write_text("[api]\nclient_id = cid\nclient_secret = s3cr3t-%%-x\n", encoding="utf-8")
    assert crmgate.conf().cvariables["client_secret"] == "s3cr3t-%-x"
    assert stored_secret().startswith("sbx1:") and "s3cr3t" not in pathlib.Path("config.ini").read_text()
    assert crmgate.conf().cvariables["client_secret"] == "s3cr3t-%-x"


@pytest.mark.parametrize("secret", ["ab%cd-s3cr3t", "ab%(cd)s-s3cr3t", "%(x)s%(y)s-s3cr3t"])
def test_secret_refused_by_interpolation_fails_without_showing_it(secret):
    content = f"[api]\nclient_id = cid\nclient_secret = {secret}\n"
    pathlib.Path("config.ini").write_text(content, encoding="utf-8")
    with pytest.raises(configparser.InterpolationError) as error:
        crmgate.conf()
    shown = str(error.value) + repr(error.value.args) + str(error.value.__context__) + str(error.value.__cause__)
    assert "client_secret" in shown and "config.ini" in shown and "s3cr3t" not in shown
    assert pathlib.Path("config.ini").read_text(encoding="utf-8") == content  # not touched


def test_key_file_readable_by_others_is_made_owner_only_with_a_console_line(capsys):
    pathlib.Path("config.ini").write_text("[api]\nclient_id = cid\nclient_secret = s3cr3t\n", encoding="utf-8")
    crmgate.conf()
    key = pathlib.Path(os.environ["XDG_DATA_HOME"], "brenk", "secretbox.key")
    assert stat.S_IMODE(key.stat().st_mode) == 0o600
    capsys.readouterr()
    key.chmod(0o644)
    assert crmgate.conf().cvariables["client_secret"] == "s3cr3t"
    out = capsys.readouterr().out
    assert str(key) in out and "s3cr3t" not in out
    assert stat.S_IMODE(key.stat().st_mode) == 0o600


# Every reader of a settings file, as a script that a user runs in its
# working directory: what it reads, and a content of the user's own there.
UNREADABLE_READERS = {
    "crm-holder": ("config.ini", "from api_teamleader import crmgate\ncrmgate.conf()"),
    "conf-holder": ("config.ini", "import conf\nconf.conf()"),
    "confsage50": ("configsql.ini", "from mislibrerias import libbrenk\nlibbrenk.confsage50()"),
    "ajustes": ("ajustes.ini", "import ajustes_probe\najustes_probe.load('actualizacion', [('servidor', 'x', False)])"),
    "crm-holder-ajustes": ("ajustes.ini", "from api_teamleader import crmgate\ncrmgate.conf()"),
    "version-file": ("version.ver", "from mislibrerias import libbrenkconfig\nlibbrenkconfig.update('app', '2.0')"),
}
OWN_CONTENT = ("[api]\nclient_id = mio\nclient_secret = s3cr3t\n\n[actualizacion]\nservidor = ftp.propio\n\n"
               "[app]\nver = 1.0\n\n[propia]\nclave = valor\n")


@pytest.mark.parametrize("reader", list(UNREADABLE_READERS))
def test_settings_file_that_may_be_written_but_not_read_fails_the_reading_and_stays(reader):
    name, script = UNREADABLE_READERS[reader]
    with UserFolder() as user:
        user.write(name, OWN_CONTENT, mode=0o200)
        result = user.run(script, argv=("prog", "s"))
        assert (result["error"], result["errno"], result["filename"]) == ("PermissionError", 13, name)
        assert user.read(name) == OWN_CONTENT
        assert sorted(p.name for p in user.path.iterdir() if p.name.startswith("." + name)) == []


@pytest.mark.parametrize("reader", list(UNREADABLE_READERS))
def test_folder_in_the_place_of_a_settings_file_fails_the_reading(reader, monkeypatch):
    name, script = UNREADABLE_READERS[reader]
    os.mkdir(name)
    monkeypatch.setattr(sys, "argv", ["prog", "s"])
    with pytest.raises(IsADirectoryError) as error:
        exec(script, {})
    assert error.value.filename == name
    assert os.listdir(name) == []


def test_configuration_holder_with_an_unreadable_ajustes_ini_says_so_and_leaves_it():
    with UserFolder() as user:
        user.write("config.ini", "[api]\nclient_id = cid\nclient_secret = cs\ncamposlibres = \n\n"
                   "[windows]\nidioma = es\nautocierre_tiempo = 60\ntema = DarkBlue16\nappandroid = 1\n\n")
        user.write("ajustes.ini", OWN_CONTENT, mode=0o200)
        result = user.run("import conf\nprint(conf.conf().lcorrectoini)")
        assert result["error"] is None
        assert "Permission denied" in result["out"] and "ajustes.ini" in result["out"]
        assert result["out"].splitlines()[-1] == "False"
        assert user.read("ajustes.ini") == OWN_CONTENT


def key_file():
    return pathlib.Path(os.environ["XDG_DATA_HOME"], "brenk", "secretbox.key")


def assert_tells_the_way_out(text, key, fault):
    assert str(key) in text and fault in text
    assert "Sin él no se pueden abrir los secretos guardados" in text
    assert "Si lo borra, se creará una clave nueva y habrá que volver a introducir los secretos" in text


@pytest.mark.parametrize("damage, fault", [
    (lambda key: key.mkdir(), "es una carpeta"),
    (lambda key: key.write_bytes(b"12345"), "está dañado"),
], ids=["folder", "five-bytes"])
@pytest.mark.parametrize("stored", ["s3cr3t", None], ids=["clear", "protected"])
def test_unusable_key_file_is_refused_with_an_error_of_its_own_that_tells_the_way_out(damage, fault, stored):
    crm_config = "[api]\nclient_id = cid\nclient_secret = {}\n\n"
    secret = stored or ajustes_probe.protect("s3cr3t")
    pathlib.Path("config.ini").write_text(crm_config.format(secret), encoding="utf-8")
    key = key_file()
    if key.exists():
        key.unlink()
    key.parent.mkdir(parents=True, exist_ok=True)
    damage(key)
    for _ in range(2):  # at every construction, until the user acts
        with pytest.raises(libbrenkconfig.KeyFileError) as error:
            crmgate.conf()
        assert isinstance(error.value, RuntimeError)
        assert_tells_the_way_out(str(error.value), key, fault)
    assert pathlib.Path("config.ini").read_text(encoding="utf-8") == crm_config.format(secret)
    assert key.is_dir() or key.read_bytes() == b"12345"

    # Removing it starts a new key: a clear secret goes on, a protected one is lost.
    key.rmdir() if key.is_dir() else key.unlink()
    assert crmgate.conf().cvariables["client_secret"] == ("s3cr3t" if stored else "")


def test_key_file_this_user_may_not_read_is_refused_with_the_way_out():
    with UserFolder() as user:
        user.write("config.ini", "[api]\nclient_id = cid\nclient_secret = s3cr3t\n\n")
        key = user.write("userdata/brenk/secretbox.key", "k" * 32, mode=0o000)
        result = user.run("from api_teamleader import crmgate\ncrmgate.conf()")
        assert (result["error"], result["runtime_error"]) == ("KeyFileError", True)
        assert_tells_the_way_out(result["text"], key, "no se puede leer")
        assert key.read_text() == "k" * 32


# Clear secrets as an earlier run or a person left them, with no key yet.
CLEAR_SECRETS = {
    "config.ini": "[api]\nclient_id = cid\nclient_secret = s3cr3t\ncamposlibres = \n"
                  "[windows]\nidioma = es\nautocierre_tiempo = 60\ntema = DarkBlue16\nappandroid = 1\n",
    "configsql.ini": "[SQL]\ndireccion_servidor = srv\nnombre_usuario = sa\npassword = clave-sql\n"
                     "driver_servidor = d\nterminal = t\ncomunes = c\n",
    "ajustes.ini": "[actualizacion]\nservidor = ftp.example\npassword = clave-ftp\n",
}
HOLDERS_ON_A_FULL_DISK = """
from api_teamleader import crmgate
from mislibrerias import libbrenk
import ajustes_probe, conf
result["read"] = [crmgate.conf().cvariables["client_secret"], crmgate.conf().cvariables["client_secret"],
                  conf.conf().cvariables["client_secret"], libbrenk.confsage50().datos["password"],
                  ajustes_probe.load("actualizacion", [("password", "", True)])["password"]]
"""


@needs_root
def test_full_disk_before_the_first_key_keeps_clear_secrets_and_says_why_once():
    result = run_on_full_disk(CLEAR_SECRETS, HOLDERS_ON_A_FULL_DISK)
    assert result["error"] is None
    assert result["read"] == ["s3cr3t", "s3cr3t", "s3cr3t", "clave-sql", "clave-ftp"]
    lines = result["out"].splitlines()
    said = [line for line in lines if line.startswith("No se puede crear la clave de los secretos")]
    assert len(said) == 1 and "secretbox.key" in said[0] and "No space left on device" in said[0]
    assert all(line.startswith(("No se grabo fichero config  [Errno 28]", "No se puede crear la clave"))
               for line in lines), lines
    assert result["files"] == CLEAR_SECRETS and result["key"] is False
    assert result["names"] == sorted(CLEAR_SECRETS)


SECRET_HOLDERS = {
    "config.ini": ("api", "client_secret", "[api]\nclient_id = cid\nclient_secret = {}\n\n",
                   lambda: crmgate.conf().cvariables["client_secret"]),
    "configsql.ini": ("SQL", "password", "[SQL]\ndireccion_servidor = srv\nnombre_usuario = sa\npassword = {}\n"
                      "driver_servidor = d\nterminal = t\ncomunes = c\n\n",
                      lambda: libbrenk.confsage50().datos["password"]),
}


def stored_option(name, section, option):
    parser = configparser.ConfigParser(interpolation=None)
    parser.read(name, encoding="utf-8")
    return parser.get(section, option)


@pytest.mark.parametrize("name", list(SECRET_HOLDERS))
def test_clear_value_beginning_with_the_prefix_reads_as_typed_and_is_stored_protected(name):
    section, option, content, holder_reads = SECRET_HOLDERS[name]
    pathlib.Path(name).write_text(content.format("sbx1:miclave"), encoding="utf-8")
    assert holder_reads() == "sbx1:miclave"
    stored = stored_option(name, section, option)
    assert stored != "sbx1:miclave" and "miclave" not in pathlib.Path(name).read_text(encoding="utf-8")
    assert holder_reads() == "sbx1:miclave"
    assert stored_option(name, section, option) == stored  # protected once, then written back as read


@pytest.mark.parametrize("name", list(SECRET_HOLDERS))
def test_value_of_protected_form_that_does_not_open_reads_as_absent_with_a_line(name, capsys):
    section, option, content, holder_reads = SECRET_HOLDERS[name]
    foreign = "sbx1:" + base64.b64encode(bytes(range(48))).decode()
    pathlib.Path(name).write_text(content.format(foreign), encoding="utf-8")
    assert holder_reads() == ""
    out = capsys.readouterr().out
    assert f"No se puede leer {option} de {name}" in out and foreign[5:] not in out
    assert stored_option(name, section, option) == foreign


def test_without_a_key_a_clear_value_of_protected_form_is_refused_rather_than_kept(monkeypatch):
    monkeypatch.delenv("XDG_DATA_HOME")
    monkeypatch.delenv("HOME", raising=False)  # no data folder: no key can be had
    assert ajustes_probe.protect("mi-clave") == "mi-clave"  # kept in the clear, read back as such
    looks_protected = "sbx1:" + base64.b64encode(bytes(range(48))).decode()
    with pytest.raises(RuntimeError) as error:
        ajustes_probe.protect(looks_protected)  # it would read back as a value that does not open
    assert "No se puede crear la clave de los secretos" in str(error.value)
    assert looks_protected[5:] not in str(error.value)
