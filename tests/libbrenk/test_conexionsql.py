"""The ODBC connection: the connection string, the fallback on the first
installed SQL Server driver, the no-driver pop-up and the verification
window, through real unixODBC to PostgreSQL (psqlODBC) and FreeTDS."""

import json
import os

import pyodbc
import pytest

from libbrenk_helpers import (FREETDS_DRIVER, LOGINS, OTHER_DRIVERS, PSQL_DRIVER, SA_PASSWORD, SERVER, later_run,
                              read_ini)
from mislibrerias import libbrenk

VERIFY = "Verifique configuracion"


def datos(driver=FREETDS_DRIVER, login="sa", password=SA_PASSWORD, server=SERVER):
    return {"direccion_servidor": server, "nombre_usuario": login, "password": password, "driver_servidor": driver}


def who(connection):
    return tuple(connection.cursor().execute("SELECT current_user, current_database()").fetchone())


@pytest.mark.parametrize("configured", [FREETDS_DRIVER, "ODBC Driver 13 for SQL Server"],
                         ids=["refused", "not-installed"])
def test_a_failing_configured_driver_falls_back_on_the_first_sql_server_driver(tk, drivers, configured):
    drivers.register("SQL Server", PSQL_DRIVER, FREETDS_DRIVER)
    given = datos(configured)
    connection = libbrenk.conexionsql(given)
    assert isinstance(connection, pyodbc.Connection) and who(connection) == ("sa", "eurowinsys")
    assert given == datos(configured) and tk.journal() == []


@pytest.mark.parametrize("login", sorted(LOGINS))
def test_every_password_reaches_the_server_whole(drivers, login):
    # ";", braces, blanks at the ends, and a plain one.
    connection = libbrenk.conexionsql(datos(PSQL_DRIVER, login, LOGINS[login]))
    assert who(connection) == (login, "eurowinsys")


@pytest.mark.parametrize("answer", ["No", None], ids=["no", "closed"])
def test_a_wrong_password_connects_twice_then_the_verification_window_ends_the_program(
        tk, drivers, server, terminal, answer):
    later_run(terminal)
    before = open("configsql.ini", "rb").read()
    # One connect may knock more than once (psqlODBC does): count one first.
    refused = server.refused_logins("sa")
    with pytest.raises(pyodbc.Error):
        pyodbc.connect(f"DRIVER={{{PSQL_DRIVER}}};SERVER={SERVER};UID=sa;PWD=equivocada")
    one_connect = server.refused_logins("sa") - refused
    refused += one_connect
    tk.script([{"window": VERIFY, "press": answer} if answer else {"window": VERIFY, "close": True}])
    with pytest.raises(SystemExit) as ended:
        libbrenk.conexionsql(datos(PSQL_DRIVER, password="equivocada"))
    assert ended.value.code is None
    assert server.refused_logins("sa") - refused == 2 * one_connect
    assert open("configsql.ini", "rb").read() == before

    window = tk.window(VERIFY)
    assert window["options"] == {"keep_on_top": True}
    what, error, (yes, no) = window["rows"]
    assert what[0]["text"] == f"Conexion Erronea: \nDRIVER={{{PSQL_DRIVER}}};\nSERVER={SERVER};\nUID=sa\n"
    assert what[0]["options"]["size"] == [80, 5] and error[0]["options"]["size"] == [80, 10]
    assert "password authentication failed" in error[0]["text"]
    assert (yes["kind"], yes["text"], yes["options"]["size"]) == ("Yes", "Si", 10)
    assert (no["kind"], no["text"], no["options"]["size"]) == ("No", "No", 10)
    assert "equivocada" not in json.dumps(tk.journal())


def test_a_value_cannot_add_attributes_to_the_connection_string(tk, drivers, server):
    # Read as attributes, this login would connect to database postgres.
    tk.script([{"window": VERIFY, "press": "No"}])
    mark = len(server.log())
    with pytest.raises(SystemExit):
        libbrenk.conexionsql(datos(PSQL_DRIVER, "contable;DATABASE=postgres", LOGINS["contable"]))
    assert "connection authorized" not in server.log()[mark:]


@pytest.mark.parametrize("login", ["{jefe", "jefe}", "je;fe", " jefe"])
def test_a_login_that_needs_braces_reaches_the_server_as_one_braced_value(tk, drivers, server, login):
    # psqlODBC hands a braced UID on with its braces, so no role can match
    # and the connect is refused: only the server's own log shows what
    # arrived. It must be the login braced, "}" doubled, at both connects.
    tk.script([{"window": VERIFY, "press": "No"}])
    mark = len(server.log())
    with pytest.raises(SystemExit):
        libbrenk.conexionsql(datos(PSQL_DRIVER, login, "x"))
    seen = server.logins_seen(mark)
    assert len(seen) >= 2 and set(seen) == {"{" + login.replace("}", "}}") + "}"}


def test_without_any_sql_server_driver_a_pop_up_ends_the_program(tk, drivers):
    drivers.register(*OTHER_DRIVERS)
    with pytest.raises(SystemExit) as ended:
        libbrenk.conexionsql(datos())
    assert ended.value.code is None
    (popup,) = tk.popups()
    assert popup["function"] == "popup" and popup["options"] == {}
    assert popup["texts"] == ["No suitable driver found. Cannot connect. ", f"DRIVER={{}};SERVER={SERVER};UID=sa"]
    assert popup["title"] == popup["texts"][0]  # the toolkit's default title
    assert SA_PASSWORD not in json.dumps(popup)


def test_si_starts_the_configuration_over_and_returns_its_connection(tk, drivers, terminal):
    later_run(terminal, comunes="COMU0002", password="equivocada")
    tk.script([{"window": VERIFY, "press": "Si"},
               {"window": "Configuracion SAGE50c", "press": "OK"}])
    datos_, connection = libbrenk.conexiondatosini()
    tk.assert_done()
    assert who(connection) == ("sa", "eurowinsys")
    # The new first run saved its own findings; the outer call named its own group.
    ini = read_ini()
    assert ini.get("SQL", "comunes") == "" and ini.get("SQL", "driver_servidor") == FREETDS_DRIVER
    assert datos_["NomComunes"] == "GRUPO NORTE"
    assert os.path.exists("configsql.ini")
