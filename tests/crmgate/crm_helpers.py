"""What the CRM link's tests share besides fixtures (the configuration
windows' tests use some too): the token file's place, a raw write and a raw
read of it, a second process that holds it locked, and a thread that shows
whether a call lets other threads run."""

import contextlib
import pathlib
import sqlite3
import subprocess
import sys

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


HOLD_LOCK = """
import sqlite3, sys, time
con = sqlite3.connect(sys.argv[1], isolation_level=None)
con.execute("BEGIN EXCLUSIVE")
print("locked", flush=True)
time.sleep(float(sys.argv[2]))
con.execute("COMMIT")
"""


@contextlib.contextmanager
def locked_by_another_process(path, seconds):
    """The host's sqlite3 in a second process holds the file locked against
    readers and writers for `seconds` (ended early when the block leaves)."""
    holder = subprocess.Popen([sys.executable, "-c", HOLD_LOCK, str(path), str(seconds)],
                              stdout=subprocess.PIPE, text=True)
    try:
        assert holder.stdout.readline() == "locked\n"
        yield holder
    finally:
        holder.kill()
        holder.wait()
        holder.stdout.close()
