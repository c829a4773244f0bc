"""Helpers of the accounting link's tests: the data of the test server, a
Sage 50 terminal folder layout of our own, the settings files as a user
writes them, and a cursor standing in for SQL Server's fiscal-year answer."""

import configparser

from inifiles import set_options
from peers.accounting_db import FREETDS_DRIVER, OTHER_DRIVERS, PSQL_DRIVER  # noqa: F401
from peers.sage50 import make_installation, terminal_lines, write_config

# The password of login "sa" is also the default database password of the
# settings: ";" and braces, which the connection string must carry whole
# (an ini file cannot keep blanks at the ends of a value typed in the clear;
# login "blancos" has them). Login "llaves" has braces and no ";": psqlODBC
# reads an unbraced "{Sage50}" as "Sage50".
SA_PASSWORD = "Sage;50}{clave"
LOGINS = {"sa": SA_PASSWORD, "contable": "contable50", "blancos": " dos  blancos ", "llaves": "{Sage50}"}
GROUPS = {"0001": "GRUPO VEMRO", "0002": "GRUPO NORTE", "C07": "GRUPO CORTO", "X": "GRUPO X"}
SERVER = "127.0.0.1"  # the address in cfgclisrv.xml


def write_ajustes(values, path="ajustes.ini"):
    """Sets options of ajustes.ini's section libbrenk, as a user would by hand."""
    set_options(path, "libbrenk", values)


def read_ini(path="configsql.ini", interpolation=None):
    parser = configparser.ConfigParser(interpolation=interpolation)
    with open(path, encoding="utf-8") as f:  # always rewritten in UTF-8
        parser.read_file(f)
    return parser


class Terminal:
    """The Sage 50 installation of peers/sage50.py, whose terminal config.ini
    a test may write again."""

    def __init__(self, root):
        self.folder, self.server_folder = make_installation(root, SERVER)

    def write(self, comunes="COMU0001", servidor=None, folder=None, lines=None):
        """config.ini of the terminal (or of another folder); `lines` replaces the whole file."""
        if lines is None:
            lines = terminal_lines(comunes, str(self.server_folder) + "/" if servidor is None else servidor)
        return write_config(folder or self.folder, lines)


def later_run(installation, **options):
    """configsql.ini of an earlier run (password in the clear, as an earlier
    version left it), with `options` changed."""
    values = {"direccion_servidor": SERVER, "nombre_usuario": "sa", "password": SA_PASSWORD,
              "driver_servidor": PSQL_DRIVER, "terminal": str(installation.folder), "comunes": ""}
    values.update(options)
    parser = configparser.ConfigParser(interpolation=None)
    parser["SQL"] = values
    with open("configsql.ini", "w", encoding="utf-8") as out:
        parser.write(out)
    return values


class Cursor:
    """A DB-API cursor of the tests' own in the place of SQL Server's answer
    to the fiscal-year query: records each statement, returns fixture rows."""

    def __init__(self, names):
        self.rows = [(name,) for name in names]
        self.statements = []
        self.fetched = False

    def execute(self, statement, *params):
        self.statements.append((statement, params))
        return self

    def fetchall(self):
        self.fetched = True
        return list(self.rows)
