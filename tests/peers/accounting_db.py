"""A real database server behind the accounting link's ODBC connection
string, for the tests and the example program.

SQL Server is not to be had here, so PostgreSQL stands in for it: a
temporary cluster on 127.0.0.1, run as the postgres user (PostgreSQL refuses
to run as root), reached through unixODBC and psqlODBC. A test odbcinst.ini
registers psqlODBC under the name of Microsoft's driver, and FreeTDS under
other names, pointed at a loopback port where nothing listens, so that a
connect through it is truly refused.

    db = AccountingDatabase(logins={"sa": "clave"}, groups={"0001": "GRUPO"})
    db.start()                        # raises when the server cannot start
    odbc = OdbcDrivers(folder)        # before the process's first ODBC call
    odbc.register(PSQL_DRIVER, FREETDS_DRIVER)
    ...
    db.stop()

Facts these rest on: psqlODBC takes SERVER, UID and PWD from the connection
string and the port and database from PGPORT and PGDATABASE; PostgreSQL
resolves "EUROWINSYS.dbo.gruposemp" when connected to database eurowinsys
(unquoted names fold to lower case); FreeTDS takes its port from TDSPORT.
unixODBC reads ODBCSYSINI once per process and keeps the library that a
driver name first resolved to, while its driver list is read afresh at each
call: so the folder is fixed for the process, every name keeps one library
(DRIVER_LIBRARIES), and only which names are listed, and in which order,
changes from one test to the next.
"""

import glob
import os
import pathlib
import re
import shutil
import socket
import subprocess
import tempfile

PSQL_DRIVER = "ODBC Driver 17 for SQL Server"      # psqlODBC: the server that answers
FREETDS_DRIVER = "ODBC Driver 11 for SQL Server"   # FreeTDS: refused (also the configured default)
OTHER_DRIVERS = ("SQL Server", "SQL Server Native Client 11.0")  # FreeTDS, names without " for SQL Server"


def _library(pattern):
    found = sorted(glob.glob(pattern))
    if not found:
        raise RuntimeError(f"no ODBC driver library matches {pattern}: install odbc-postgresql and tdsodbc")
    return found[0]


def driver_libraries():
    psql = _library("/usr/lib/*/odbc/psqlodbcw.so")
    tds = _library("/usr/lib/*/odbc/libtdsodbc.so")
    libraries = {PSQL_DRIVER: psql, FREETDS_DRIVER: tds}
    libraries.update({name: tds for name in OTHER_DRIVERS})
    return libraries


def closed_port():
    """A loopback port where nothing listens (it was free a moment ago)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def sql_text(value):
    return "'" + value.replace("'", "''") + "'"


class OdbcDrivers:
    """The test odbcinst.ini: which driver names unixODBC lists, in order."""

    def __init__(self, folder):
        self.folder = pathlib.Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        self.libraries = driver_libraries()
        os.environ["ODBCSYSINI"] = str(self.folder)
        os.environ["TDSPORT"] = str(closed_port())
        self.register()

    def register(self, *names):
        """Lists exactly these driver names, in this order."""
        text = "".join(f"[{name}]\nDriver = {self.libraries[name]}\n\n" for name in names)
        (self.folder / "odbcinst.ini").write_text(text, encoding="utf-8")


class AccountingDatabase:
    """PostgreSQL with database eurowinsys, schema dbo, the company groups
    (dbo.gruposemp) and the fiscal years (dbo.ejercici), and one login per
    entry of `logins`."""

    DATABASE = "eurowinsys"

    def __init__(self, logins, groups, years=()):
        self.logins = dict(logins)
        self.groups = dict(groups)
        self.years = list(years)
        self.port = None
        self.folder = None
        bins = sorted(glob.glob("/usr/lib/postgresql/*/bin"), key=lambda p: int(p.split("/")[-2]))
        if not bins:
            raise RuntimeError("PostgreSQL is not installed (package postgresql)")
        self.bin = pathlib.Path(bins[-1])

    # ----------------------------------------------------------- server

    def _as_server_user(self, *command, **kwargs):
        if os.geteuid() == 0:
            command = ("runuser", "-u", "postgres", "--") + command
        # From the cluster's own folder, since the server user may not enter
        # the caller's working directory (a private temporary one, say), and
        # in a locale every Debian system has, whatever the caller's is.
        return subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=120, cwd=self.folder, env={**os.environ, "LC_ALL": "C.UTF-8"}, **kwargs)

    def start(self):
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="brenk-pg-"))
        if os.geteuid() == 0:
            shutil.chown(self.folder, "postgres", "postgres")
        data, pwfile = self.folder / "data", self.folder / "pw"
        pwfile.write_text(self.logins["sa"] + "\n", encoding="utf-8")
        if os.geteuid() == 0:
            shutil.chown(pwfile, "postgres", "postgres")
        done = self._as_server_user(str(self.bin / "initdb"), "-D", str(data), "-U", "sa", "-E", "UTF8",
                                    "--auth=scram-sha-256", f"--pwfile={pwfile}")
        pwfile.unlink()
        if done.returncode:
            raise RuntimeError(f"initdb failed:\n{done.stdout}\n{done.stderr}")
        self.port = closed_port()
        options = f"-k {self.folder} -p {self.port} -c listen_addresses=127.0.0.1 -c log_connections=on"
        done = self._as_server_user(str(self.bin / "pg_ctl"), "-D", str(data), "-l", str(self.log_file),
                                    "-o", options, "-w", "-t", "60", "start")
        if done.returncode:
            raise RuntimeError(f"PostgreSQL did not start:\n{done.stdout}\n{done.stderr}\n{self.log()}")
        self._set_up()
        os.environ["PGPORT"] = str(self.port)
        os.environ["PGDATABASE"] = self.DATABASE
        return self

    def stop(self):
        if self.folder is None:
            return
        self._as_server_user(str(self.bin / "pg_ctl"), "-D", str(self.folder / "data"), "-m", "fast", "-w", "stop")
        shutil.rmtree(self.folder, ignore_errors=True)
        self.folder = None

    @property
    def log_file(self):
        return self.folder / "server.log"

    def log(self):
        try:
            return self.log_file.read_text(encoding="utf-8", errors="replace")
        except OSError:
            return ""

    def refused_logins(self, login):
        """How many times the server has refused `login`'s password so far."""
        return self.log().count(f'password authentication failed for user "{login}"')

    def logins_seen(self, since=0):
        """The user names that connections asked for, accepted or refused,
        in the log after its first `since` characters: what the driver sent,
        which a connection's own answer cannot show when it is refused."""
        log = self.log()[since:]
        return (re.findall(r'password authentication failed for user "(.*)"$', log, re.M)
                + re.findall(r"connection authorized: user=(.*) database=", log))

    # ------------------------------------------------------------- data

    def sql(self, statements, database="postgres"):
        env = dict(os.environ, PGPASSWORD=self.logins["sa"])
        done = subprocess.run([str(self.bin / "psql"), "-h", str(self.folder), "-p", str(self.port), "-U", "sa",
                               "-d", database, "-v", "ON_ERROR_STOP=1", "-q", "-f", "-"],
                              input=statements, capture_output=True, text=True, env=env, timeout=60)
        if done.returncode:
            raise RuntimeError(f"psql failed:\n{done.stderr}")

    def _set_up(self):
        roles = "".join(f"CREATE ROLE {login} LOGIN PASSWORD {sql_text(password)};\n"
                        for login, password in self.logins.items() if login != "sa")
        self.sql(roles + f"CREATE DATABASE {self.DATABASE} OWNER sa;\n")
        rows = "".join(f"INSERT INTO dbo.gruposemp VALUES ({sql_text(c)}, {sql_text(n)});\n"
                       for c, n in self.groups.items())
        years = "".join(f"INSERT INTO dbo.ejercici VALUES ({sql_text(y)});\n" for y in self.years)
        self.sql("CREATE SCHEMA dbo;\n"
                 "CREATE TABLE dbo.gruposemp (codigo text, nombre text);\n"
                 "CREATE TABLE dbo.ejercici (ruta text);\n"
                 + rows + years +
                 "GRANT USAGE ON SCHEMA dbo TO PUBLIC;\n"
                 "GRANT SELECT ON ALL TABLES IN SCHEMA dbo TO PUBLIC;\n", database=self.DATABASE)

