"""The settings holder over configsql.ini and its connection data."""

import configparser
import os

import pytest

from libbrenk_helpers import read_ini, write_ajustes
from mislibrerias import libbrenk

OPTIONS = ["direccion_servidor", "nombre_usuario", "password", "driver_servidor", "terminal", "comunes"]


def stored(option, path="configsql.ini", section="SQL"):
    return read_ini(path).get(section, option)


def test_first_run_creates_the_file_with_the_defaults_and_the_password_protected():
    write_ajustes({"password_defecto": "clave-defecto"})
    holder = libbrenk.confsage50()
    assert holder.ficheroini == "configsql.ini" and holder.lnuevo is True
    assert isinstance(holder.configparser, configparser.ConfigParser)
    assert holder.modelo[0]["SQL"].keys() == set(OPTIONS)
    assert holder.datos == {"direccion_servidor": "", "nombre_usuario": "sa", "password": "clave-defecto",
                            "driver_servidor": "ODBC Driver 11 for SQL Server", "terminal": "", "comunes": ""}
    assert list(holder.datos) == OPTIONS
    assert read_ini().options("SQL") == OPTIONS
    assert stored("password").startswith("sbx1:")
    assert stored("password_defecto", "ajustes.ini", "libbrenk").startswith("sbx1:")
    assert "clave-defecto" not in open("configsql.ini").read() + open("ajustes.ini").read()


def test_the_default_database_password_is_empty_unless_configured():
    assert libbrenk.confsage50().datos["password"] == ""
    assert read_ini("ajustes.ini").get("libbrenk", "password_defecto") == ""
    assert read_ini("ajustes.ini").get("libbrenk", "terminal_defecto") == "C:\\Sage50\\Sage50Term"


def test_later_run_keeps_values_extras_and_takes_a_clear_password_then_stores_it_protected():
    # Written by hand on Windows: CR LF, an extra option and section.
    text = ("[SQL]\r\ndireccion_servidor = SRV\\SQLEXPRESS\r\nnombre_usuario = contable\r\n"
            "password = clave;antigua\r\ndriver_servidor = SQL Server\r\nterminal = C:\\Sage50\\Término\r\n"
            "comunes = COMU0002\r\nextra = 1\r\n\r\n[OTRA]\r\nx = y\r\n")
    with open("configsql.ini", "wb") as f:
        f.write(text.encode("utf-8"))
    holder = libbrenk.confsage50()
    assert holder.lnuevo is False
    assert holder.datos == {"direccion_servidor": "SRV\\SQLEXPRESS", "nombre_usuario": "contable",
                            "password": "clave;antigua", "driver_servidor": "SQL Server",
                            "terminal": "C:\\Sage50\\Término", "comunes": "COMU0002"}
    ini = read_ini()
    assert ini.get("SQL", "extra") == "1" and ini.get("OTRA", "x") == "y"
    assert ini.get("SQL", "password").startswith("sbx1:") and "clave;antigua" not in open("configsql.ini").read()
    assert libbrenk.confsage50().datos["password"] == "clave;antigua"


def test_a_missing_option_is_a_first_run():
    with open("configsql.ini", "w", encoding="utf-8") as f:
        f.write("[SQL]\ndireccion_servidor = a\nnombre_usuario = b\npassword = c\ndriver_servidor = d\nterminal = e\n")
    holder = libbrenk.confsage50()
    assert holder.lnuevo is True and holder.datos["comunes"] == "" and holder.datos["terminal"] == "e"


def test_actualizar_refreshes_the_options_and_keeps_other_entries():
    holder = libbrenk.confsage50()
    holder.datos["NomComunes"] = "GRUPO"
    holder.datos["terminal"] = "cambiado en memoria"
    holder.configparser.set("SQL", "comunes", "COMU0001")
    assert holder.actualizar() is None
    assert holder.datos["NomComunes"] == "GRUPO"
    assert holder.datos["terminal"] == "" and holder.datos["comunes"] == "COMU0001"


@pytest.mark.parametrize("text, error", [
    ("[SQL]\nterminal = a\nterminal = b\n", configparser.DuplicateOptionError),
    ("terminal = a\n", configparser.MissingSectionHeaderError),
    ("[SQL]\npassword = 50%sin\n", configparser.InterpolationSyntaxError),
], ids=["duplicate", "no-section", "percent-password"])
def test_a_file_the_parser_refuses_reaches_the_caller_untouched_and_no_password_shown(text, error):
    with open("configsql.ini", "w", encoding="utf-8") as f:
        f.write(text)
    with pytest.raises(error) as raised:
        libbrenk.confsage50()
    assert "50%sin" not in str(raised.value)
    assert open("configsql.ini", encoding="utf-8").read() == text


def test_later_run_leaves_both_settings_files_as_they_are():
    write_ajustes({"password_defecto": "clave-defecto"})
    libbrenk.confsage50()
    before = {name: (os.stat(name).st_ino, os.stat(name).st_mtime_ns, open(name, "rb").read())
              for name in ("configsql.ini", "ajustes.ini")}
    holder = libbrenk.confsage50()
    assert holder.lnuevo is False and holder.datos["password"] == "clave-defecto"
    after = {name: (os.stat(name).st_ino, os.stat(name).st_mtime_ns, open(name, "rb").read()) for name in before}
    assert after == before


def test_the_default_password_goes_into_configsql_as_ajustes_stores_it():
    write_ajustes({"password_defecto": "clave-defecto"})
    assert libbrenk.confsage50().datos["password"] == "clave-defecto"
    protected = stored("password_defecto", "ajustes.ini", "libbrenk")
    assert protected.startswith("sbx1:") and stored("password") == protected  # not protected anew
