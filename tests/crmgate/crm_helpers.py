"""What the CRM link's tests share besides fixtures: the token file's place
and a raw read of it."""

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
