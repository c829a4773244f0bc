#!/usr/bin/python3
"""conexiondatosini on a later run, side by side with pyodbc opening the same
connection and running the same group-name query, against the tests' real
database server (PostgreSQL through psqlODBC and unixODBC,
tests/peers/accounting_db.py).

    /usr/bin/python3 bench/conexiondatos.py [--build build] [--calls 200] [--rounds 5]

Needs the modules built in the build folder, PostgreSQL, psqlODBC and
pyodbc (as the accounting link's tests do); as root it runs the server as
the postgres user. The working folder holds what a later run finds: a
Sage 50 terminal folder, ajustes.ini and configsql.ini with every option
(the password protected by the first call). The two take turns call by
call, so that what else loads the machine falls on both alike; each call
is timed on its own:

  conexiondatosini   the holder over configsql.ini (with ajustes.ini), the
                     terminal's config.ini, the connection, the group name;
                     its connection closed after each call
  pyodbc             pyodbc.connect with the same connection string, the
                     same query with the same parameter, the connection
                     closed

Prints, for each of `--rounds` rounds of `--calls` turns, the median time
per call of each and their ratio, then the median of the rounds' figures,
and whether conexiondatosini rewrote either settings file meanwhile.
"""

import argparse
import os
import pathlib
import statistics
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests"))

from peers.accounting_db import PSQL_DRIVER, AccountingDatabase, OdbcDrivers  # noqa: E402
from peers.sage50 import make_installation  # noqa: E402

PASSWORD = "bench;clave"
GROUP = "0001"
QUERY = "SELECT NOMBRE FROM EUROWINSYS.dbo.gruposemp WHERE codigo = ?"


def prepare_folder(folder):
    terminal, _ = make_installation(folder / "Sage50", "127.0.0.1", comunes="COMU" + GROUP)
    (folder / "ajustes.ini").write_text(
        f"[libbrenk]\npassword_defecto = {PASSWORD}\nterminal_defecto = {terminal}\n", encoding="utf-8")
    (folder / "configsql.ini").write_text(
        "[SQL]\ndireccion_servidor = 127.0.0.1\nnombre_usuario = sa\n"
        f"password = {PASSWORD}\ndriver_servidor = {PSQL_DRIVER}\nterminal = {terminal}\ncomunes = \n\n",
        encoding="utf-8")


def timed(call):
    start = time.perf_counter()
    call()
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build"), help="build folder (default: build)")
    parser.add_argument("--calls", type=int, default=200, help="calls of each per round")
    parser.add_argument("--rounds", type=int, default=5)
    opts = parser.parse_args()
    sys.path.insert(0, str(pathlib.Path(opts.build).resolve() / "python"))

    with tempfile.TemporaryDirectory(prefix="conexiondatos-bench-") as tmp:
        tmp = pathlib.Path(tmp)
        OdbcDrivers(tmp / "odbc").register(PSQL_DRIVER)  # before the process's first ODBC call
        db = AccountingDatabase({"sa": PASSWORD}, {GROUP: "GRUPO BENCH"})
        try:
            db.start()
            work = tmp / "work"
            work.mkdir()
            os.environ["XDG_DATA_HOME"] = str(tmp / "userdata")
            os.chdir(work)
            prepare_folder(work)
            run(opts)
            os.chdir(ROOT)
        finally:
            db.stop()


def run(opts):
    import pyodbc

    from mislibrerias import libbrenk

    datos, connection = libbrenk.conexiondatosini()  # the later run's first call protects the password
    connection.close()
    assert datos["NomComunes"] == "GRUPO BENCH" and datos["password"] == PASSWORD, datos
    connection_string = (f"DRIVER={{{PSQL_DRIVER}}};SERVER=127.0.0.1;UID=sa;"
                         "PWD={" + PASSWORD.replace("}", "}}") + "}")

    def ours():
        _, connection = libbrenk.conexiondatosini()
        connection.close()

    def peer():
        connection = pyodbc.connect(connection_string)
        cursor = connection.cursor()
        cursor.execute(QUERY, GROUP).fetchone()
        cursor.close()
        connection.close()

    files = [pathlib.Path(name) for name in ("configsql.ini", "ajustes.ini")]
    before = [(f.stat().st_ino, f.stat().st_mtime_ns) for f in files]
    print(f"{opts.rounds} rounds of {opts.calls} calls of each, taking turns; median time per call")
    print(f"{'':8} {'conexiondatosini':>17} {'pyodbc':>9} {'ratio':>8}")
    rounds = []
    for number in range(1, opts.rounds + 1):
        ours_times, peer_times = [], []
        for turn in range(opts.calls):
            first, second = (ours, peer) if turn % 2 == 0 else (peer, ours)
            spent = {first: timed(first), second: timed(second)}
            ours_times.append(spent[ours])
            peer_times.append(spent[peer])
        figures = statistics.median(ours_times) * 1e3, statistics.median(peer_times) * 1e3
        rounds.append(figures)
        print(f"round {number:<2} {figures[0]:14.2f} ms {figures[1]:6.2f} ms {figures[0] / figures[1]:7.3f}x")
    rewritten = [f.name for f, old in zip(files, before) if (f.stat().st_ino, f.stat().st_mtime_ns) != old]

    ours_ms = statistics.median(r[0] for r in rounds)
    peer_ms = statistics.median(r[1] for r in rounds)
    ratio = statistics.median(r[0] / r[1] for r in rounds)
    print(f"median   {ours_ms:14.2f} ms {peer_ms:6.2f} ms {ratio:7.3f}x   (overhead {ours_ms - peer_ms:+.2f} ms per call)")
    print(f"settings files rewritten during the rounds: {', '.join(rewritten) or 'none'}")

if __name__ == "__main__":
    main()
