"""What the CRM link's tests share besides fixtures (and the configuration
windows' tests use too): the token file's place, a raw write and a raw read
of it."""

import pathlib
import sqlite3

TOKEN_FILE = pathlib.Path("temp") / "SQfuentes.db"


def read_token_rows(path=TOKEN_FILE):
    """The raw rows of the token file, as stored."""
    con = sqlite3.connect(pathlib.Path(path))
    try:
        return con.execute("SELECT * FROM AUTH").fetchall()
    finally:
        con.close()


def write_token_file(access, refresh, path=TOKEN_FILE):
    """temp/SQfuentes.db with one row of clear tokens, the form an earlier run
    left; returns its path."""
    path = pathlib.Path(path)
    path.parent.mkdir(exist_ok=True)
    if path.exists():
        path.unlink()
    con = sqlite3.connect(path)
    con.execute("CREATE TABLE AUTH (id TINYINT PRIMARY KEY, access_token text, refresh_token text)")
    con.execute("INSERT INTO AUTH (access_token, refresh_token) VALUES (?, ?)", (access, refresh))
    con.commit()
    con.close()
    return path
