"""What the CRM link's tests share besides fixtures (the configuration
windows' tests use some too): the token file's place, a raw write and a raw
read of it, a second process that holds it locked, and the closes of a file
that tell when another connection has read it."""

import contextlib
import ctypes
import os
import pathlib
import select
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


class FileCloses:
    """The closes of one file, seen through Linux's inotify. Each read of the
    token file by a connection of its own ends with one, so a test can take
    its next step once the code under test has read the file."""

    _IN_CLOSE = 0x08 | 0x10  # IN_CLOSE_WRITE | IN_CLOSE_NOWRITE

    def __init__(self, path):
        libc = ctypes.CDLL(None, use_errno=True)
        self._fd = libc.inotify_init1(os.O_CLOEXEC)
        if self._fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        if libc.inotify_add_watch(self._fd, os.fsencode(path), self._IN_CLOSE) < 0:
            error = ctypes.get_errno()
            os.close(self._fd)
            raise OSError(error, "inotify_add_watch", str(path))

    def next(self, timeout=20):
        """True at the first close after the call (those before it are
        dropped); False when `timeout` seconds pass first."""
        while select.select([self._fd], [], [], 0)[0]:
            os.read(self._fd, 4096)
        if not select.select([self._fd], [], [], timeout)[0]:
            return False
        os.read(self._fd, 4096)
        return True

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        os.close(self._fd)
