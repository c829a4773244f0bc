"""The token file: sql_connection, sql_creardb and sql_leer."""

import os
import sqlite3
import time

import pytest

from crm_helpers import locked_by_another_process, read_token_rows
from ticking import Ticking


@pytest.fixture
def db(workdir, crmgate_module):
    os.mkdir("temp")
    return os.path.join("temp", "SQfuentes.db")


def insert(con, *rows):
    cur = con.cursor()
    for access, refresh in rows:
        cur.execute("INSERT INTO AUTH (access_token, refresh_token) VALUES (?, ?)", (access, refresh))
    con.commit()


def test_new_file_round_trip_closes_the_connection(db, crmgate_module):
    con = crmgate_module.sql_connection(db)
    assert os.path.isfile(db)
    crmgate_module.sql_creardb(con)
    insert(con, ("acc'; DROP TABLE AUTH; --", "ref"))
    assert crmgate_module.sql_leer(con) == ("acc'; DROP TABLE AUTH; --", "ref")
    with pytest.raises(sqlite3.ProgrammingError):
        con.cursor()
    assert read_token_rows(db) == [(None, "acc'; DROP TABLE AUTH; --", "ref")]
    check = sqlite3.connect(db)
    columns = check.execute("PRAGMA table_info(AUTH)").fetchall()
    check.close()
    assert [(c[1], c[2], c[5]) for c in columns] == [
        ("id", "TINYINT", 1), ("access_token", "TEXT", 0), ("refresh_token", "TEXT", 0)]


def test_create_keeps_an_existing_table_and_takes_a_column_list(db, crmgate_module):
    con = crmgate_module.sql_connection(db)
    crmgate_module.sql_creardb(con)
    insert(con, ("a", "r"))
    crmgate_module.sql_creardb(con)
    assert crmgate_module.sql_leer(con) == ("a", "r")

    other = os.path.join("temp", "otro.db")
    con = crmgate_module.sql_connection(other)
    crmgate_module.sql_creardb(con, " (x text, access_token text, refresh_token text, extra int)")
    con.close()
    check = sqlite3.connect(other)
    assert [c[1] for c in check.execute("PRAGMA table_info(AUTH)")] == [
        "x", "access_token", "refresh_token", "extra"]
    check.close()


def test_empty_table_reads_none_and_leaves_the_connection_open(db, crmgate_module):
    con = crmgate_module.sql_connection(db)
    crmgate_module.sql_creardb(con)
    assert crmgate_module.sql_leer(con) is None
    insert(con, ("first", "r1"), ("second", "r2"))
    assert crmgate_module.sql_leer(con) == ("first", "r1")


def test_uncommitted_change_is_lost_at_close(db, crmgate_module):
    con = crmgate_module.sql_connection(db)
    crmgate_module.sql_creardb(con)
    con.cursor().execute("INSERT INTO AUTH (access_token, refresh_token) VALUES (?, ?)", ("a", "r"))
    con.close()
    assert read_token_rows(db) == []


@pytest.mark.parametrize("text", [
    "SELECT * FROM AUTH; DELETE FROM AUTH",
    "DELETE FROM AUTH; SELECT 1",
    "SELECT 1;  \n\t",
    "SELECT 1; -- una nota",
    "SELECT 1; /* una nota */ ",
    "SELECT 1; /* sin cerrar",
])
def test_execute_takes_one_statement_as_the_hosts_sqlite3(db, crmgate_module, text):
    def outcome(con):
        try:
            con.cursor().execute(text)
            result = None
        except sqlite3.Error as error:
            result = (type(error), str(error))
        con.commit()
        rows = con.cursor().execute("SELECT * FROM AUTH").fetchall()
        con.close()
        return result, rows

    ours = crmgate_module.sql_connection(db)
    crmgate_module.sql_creardb(ours)
    insert(ours, ("a", "r"))
    expected = outcome(sqlite3.connect(db))
    assert outcome(crmgate_module.sql_connection(db)) == expected
    assert expected[1] == [(None, "a", "r")]  # the host runs none of a text of two


@pytest.mark.parametrize("row", [(None, "r"), ("a", None)])
def test_null_token_reads_as_no_token(db, crmgate_module, row):
    con = crmgate_module.sql_connection(db)
    crmgate_module.sql_creardb(con)
    insert(con, row)
    assert crmgate_module.sql_leer(con) is None


@pytest.mark.parametrize("content, error", [
    (None, sqlite3.OperationalError),           # created empty a moment ago: no table
    (b"not a database" * 300, sqlite3.DatabaseError),
])
def test_read_failures_reach_the_caller(db, crmgate_module, content, error):
    if content is not None:
        with open(db, "wb") as out:
            out.write(content)
    con = crmgate_module.sql_connection(db)
    with pytest.raises(error):
        crmgate_module.sql_leer(con)


def test_unopenable_path_gives_empty_text_silently(workdir, crmgate_module, capsys):
    assert crmgate_module.sql_connection(os.path.join("temp", "SQfuentes.db")) == ""
    assert not os.path.exists("temp")
    assert capsys.readouterr() == ("", "")
    for call in (crmgate_module.sql_creardb, crmgate_module.sql_leer):
        with pytest.raises(Exception):
            call("")


@pytest.mark.parametrize("operation", ["read", "write"])
def test_file_locked_by_another_process_for_a_moment_is_waited_for(db, crmgate_module, operation):
    con = crmgate_module.sql_connection(db)
    crmgate_module.sql_creardb(con)
    insert(con, ("a", "r"))
    con = crmgate_module.sql_connection(db)
    with locked_by_another_process(db, 1.0), Ticking() as ticker:
        start = time.monotonic()
        if operation == "read":
            assert crmgate_module.sql_leer(con) == ("a", "r")
        else:
            insert(con, ("b", "r2"))
        waited = time.monotonic() - start
    assert 0.8 <= waited < 4
    assert ticker.ticks >= 0.5 * waited / 0.01  # the wait lets other threads run
    assert len(read_token_rows(db)) == (1 if operation == "read" else 2)
