"""Fixtures of the accounting link's tests: a real PostgreSQL server behind
psqlODBC and FreeTDS through real unixODBC (see peers/accounting_db.py), and a
Sage 50 terminal folder layout of our own.

The server starts once per session. When it cannot start, every test that
needs it fails with the reason: it never skips."""

import pytest

from libbrenk_helpers import GROUPS, LOGINS, SA_PASSWORD, Terminal, write_ajustes
from peers.accounting_db import FREETDS_DRIVER, PSQL_DRIVER, AccountingDatabase, OdbcDrivers


@pytest.fixture(scope="session")
def odbc_drivers(tmp_path_factory):
    """The process's test odbcinst.ini (unixODBC reads its folder once)."""
    return OdbcDrivers(tmp_path_factory.mktemp("odbc"))


@pytest.fixture(scope="session")
def server(odbc_drivers):
    db = AccountingDatabase(LOGINS, GROUPS)
    try:
        db.start()
    except Exception:
        db.stop()
        raise
    yield db
    db.stop()


@pytest.fixture
def drivers(odbc_drivers, server):
    """The installed drivers, by default psqlODBC under Microsoft's current
    driver name first, then FreeTDS under the configured default name;
    `drivers.register(name, ...)` lists others."""
    odbc_drivers.register(PSQL_DRIVER, FREETDS_DRIVER)
    yield odbc_drivers
    odbc_drivers.register(PSQL_DRIVER, FREETDS_DRIVER)


@pytest.fixture
def terminal(workdir, tmp_path):
    """The Sage 50 layout, with ajustes.ini proposing its terminal folder and
    holding the login's password as the default database password."""
    t = Terminal(tmp_path / "Sage50")
    write_ajustes({"terminal_defecto": str(t.folder), "password_defecto": SA_PASSWORD})
    return t
