"""Gallery scenarios of the accounting link: the first-run windows over a
Sage 50 layout made in the scratch folder, the verification window after
FreeTDS is refused on loopback, the year confirmation and the in-use window."""

import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
TERMINAL = "Configuracion SAGE50c"


def _sage_layout():
    """A Sage 50 installation in the working directory, with ajustes.ini
    proposing its terminal."""
    sys.path.insert(0, str(ROOT / "tests"))
    from peers.sage50 import make_installation

    terminal, _ = make_installation(pathlib.Path.cwd(), address="SERVIDOR\\SQLEXPRESS")
    (pathlib.Path.cwd() / "ajustes.ini").write_text(
        f"[libbrenk]\nterminal_defecto = {terminal}\npassword_defecto = clave\n", encoding="utf-8")


def _ends(call):
    try:
        call()
    except SystemExit:
        return
    raise AssertionError("the program did not end")


def libbrenk_terminal(g):
    from mislibrerias import libbrenk

    _sage_layout()
    g.script([{"window": TERMINAL, "snapshot": g.path("libbrenk-terminal"), "press": "-oavanzado-"},
              {"window": TERMINAL, "snapshot": g.path("libbrenk-terminal-advanced"), "close": True},
              {"popup": "ERROR GRAVE", "snapshot": g.path("libbrenk-no-data")}])
    _ends(libbrenk.conexiondatosini)


def libbrenk_server(g):
    from mislibrerias import libbrenk

    _sage_layout()
    g.script([{"window": TERMINAL, "press": "-oavanzado-"}, {"window": TERMINAL, "press": "OK"},
              {"window": TERMINAL + " 2/2", "snapshot": g.path("libbrenk-server"), "close": True}])
    _ends(libbrenk.conexiondatosini)


def libbrenk_verification(g):
    sys.path.insert(0, str(ROOT / "tests"))
    from peers.accounting_db import FREETDS_DRIVER, OdbcDrivers

    from mislibrerias import libbrenk

    OdbcDrivers(pathlib.Path.cwd() / "odbc").register(FREETDS_DRIVER)
    datos = {"direccion_servidor": "127.0.0.1", "nombre_usuario": "sa", "password": "clave",
             "driver_servidor": FREETDS_DRIVER}
    g.script([{"window": "Verifique configuracion", "snapshot": g.path("libbrenk-verification"), "press": "No"}])
    _ends(lambda: libbrenk.conexionsql(datos))


class _Cursor:
    def execute(self, statement):
        return self

    def fetchall(self):
        return [("2019COMU0001",), ("2020COMU0001",)]


def libbrenk_year(g):
    from mislibrerias import libbrenk

    g.script([{"window": "¿Continuo?", "snapshot": g.path("libbrenk-year"), "press": "Si"}])
    libbrenk.SAGE50year(_Cursor(), "COMU0001", "2019", lduda=True)


def libbrenk_in_use(g):
    from mislibrerias import libbrenk

    g.script([{"window": "¿Continuo?", "snapshot": g.path("libbrenk-in-use"), "press": "No"}])
    _ends(lambda: libbrenk.moverprocesados(["facturas-0001.csv"]))


SCENARIOS = [libbrenk_terminal, libbrenk_server, libbrenk_verification, libbrenk_year, libbrenk_in_use]
