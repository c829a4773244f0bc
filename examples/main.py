"""Example main program: uses the modules the way the assistant does.

Run it through scripts/example.sh, which builds the modules and starts it
in a scratch working directory. Arguments are passed on: "s" selects silent
mode, and any words show up as parameters.

The CRM link talks to the real CRM when config.ini in the working directory
holds a client id and secret (and ajustes.ini the CRM's addresses, which it
has by default); otherwise the example starts the CRM stand-in of the tests
on 127.0.0.1 and authorises against it in the browser. Without a desktop
(no DISPLAY), a small scripted client takes the browser's place and gives
the consent. The company lookup reads the directory stand-in's pages.

The accounting link connects to the tests' database set-up (PostgreSQL on
127.0.0.1 behind psqlODBC, standing in for SQL Server) over a Sage 50
installation of our own, chooses fiscal years and archives two files."""

import configparser
import os
import pathlib
import shlex
import sys
import time

from mislibrerias import libbrenkconfig

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests"))
# The first CRM authorisation points the host's standard streams at the null
# device for the rest of the run, as the assistant expects: the example keeps
# its own handle on the console.
CONSOLE = sys.stdout


def say(*args):
    print(*args, file=CONSOLE, flush=True)


def section(title):
    say()
    say(f"== {title}")


def set_options(ini, section_name, values):
    parser = configparser.ConfigParser()
    parser.read(ini, encoding="utf-8")
    if not parser.has_section(section_name):
        parser.add_section(section_name)
    for key, value in values.items():
        parser.set(section_name, key, value)
    with open(ini, "w", encoding="utf-8") as out:
        parser.write(out)


class Ajustes:
    """A settings holder written in plain Python, as the assistant may keep
    its own: the support library merges its defaults into its file."""

    def __init__(self):
        self.ficheroini = "asistente.ini"
        self.configparser = configparser.ConfigParser()
        self.configparser.read(self.ficheroini, encoding="utf-8")
        self.modelo = [{"asistente": {"extension": "100", "prefijo": "0"}}]
        self.lnuevo = libbrenkconfig.manejoini(self)
        self.cvariables = libbrenkconfig.actualizar_variables(self)


def start_up():
    section("Start-up")
    params = libbrenkconfig.parametros()
    say("parameters given:", params.activo)
    if params.activo:
        say("parameters:", params.listaparametro)
    say("silent mode:", libbrenkconfig.defsilencio())
    say("images folder:", libbrenkconfig.foldimg("img"))


def settings_file():
    section("Settings file")
    first = Ajustes()
    say(f"{first.ficheroini}: first run = {first.lnuevo}, variables = {first.cvariables}")
    first.configparser.set("asistente", "extension", "205")
    libbrenkconfig.manejoini(first)
    again = Ajustes()
    say(f"after a change and a second start: first run = {again.lnuevo}, variables = {again.cvariables}")


def splash_window():
    section("Splash window")
    if libbrenkconfig.defsilencio():
        say("silent mode: no splash")
        return
    splash = libbrenkconfig.splash("conmutel")
    for value in (10, 20, 45, 50, 55, 70, 90, 100):
        splash.suma(value)
        time.sleep(0.15)
    splash.close()
    say("splash shown with its bar from 10 to 100, then closed")


def has_credentials():
    parser = configparser.ConfigParser()
    parser.read("config.ini", encoding="utf-8")
    return bool(parser.get("api", "client_id", fallback="")) and bool(
        parser.get("api", "client_secret", fallback=""))


def crm_link():
    section("CRM link")
    standin = None
    if not has_credentials():
        from peers.crm_standin import CrmStandin

        standin = CrmStandin(client_id="demo", client_secret="demo-secret").start()
        standin.custom_fields = [
            {"id": "cf-1", "type": "single_line", "label": "Sector", "context": "company"},
            {"id": "cf-2", "type": "date", "label": "Alta", "context": "contact"},
            {"id": "cf-3", "type": "single_line", "label": "CNAE", "context": "company"},
        ]
        set_options("ajustes.ini", "crmgate", {"servidor_web": standin.url, "urlapi": standin.url,
                                                "urlapi2": standin.url2, "urlfinal": standin.final_url})
        set_options("config.ini", "api", {"client_id": "demo", "client_secret": "demo-secret"})
        say("CRM stand-in at", standin.url)
        if not (os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY") or os.environ.get("BROWSER")):
            log = os.path.abspath("browser.log")
            os.environ["BROWSER"] = " ".join(shlex.quote(p) for p in (
                sys.executable, str(ROOT / "tests" / "peers" / "browser.py"), "--log", log,
                "--click", "aceptar")) + " %s"
            say("no desktop: a scripted client stands in for the browser and consents")
        else:
            say("the browser opens on the stand-in's consent page: press \"Autorizar\"")
    from api_teamleader import crmgate

    gate = crmgate.crmgate()
    say("session checked:", gate.estado)
    user = gate.teamuserme()
    if user is None:
        say("no user:", getattr(gate, "lasterror", ""))
    else:
        say("current CRM user:", user.get("first_name", ""), user.get("last_name", ""))
    fields = gate.teamlistalibre()
    say("company custom fields:", [(f["label"], f["id"], f["type"]) for f in fields or []])
    if standin:
        standin.stop()


def company_lookup():
    section("Company lookup")
    from api_bs4 import firmscout
    from firmscout.firmscout_pages import anchor, record_page, search_page
    from peers.directory_standin import DirectoryStandin

    directory = DirectoryStandin()
    try:
        set_options("ajustes.ini", "firmscout", {"directorio": directory.base})
        directory.route("/Actividad/VEMRO-TECNOLOGIA/", search_page(
            anchor("VEMRO TECNOLOGIA SL", directory.base + "/empresa/vemro-tecnologia-sl"),
            anchor("OTRA EMPRESA SA", directory.base + "/empresa/otra")))
        directory.route("/empresa/vemro-tecnologia-sl", record_page([
            ("Razón Social", "VEMRO TECNOLOGIA SL"), ("CIF", "B12345678"),
            ("Domicilio Social", "España Calle Mayor 1, Bilbao"), ("Localidad", "Bilbao"),
            ("Provincia", "Bizkaia"), ("Código postal", "48001"), ("Email", "info@vemro.example")],
            spaced=True))
        record = firmscout.firmscout("Vemro TECNOLOGIA")
        say("directory stand-in at", directory.base)
        for key, value in record.items():
            say(f"  {key}: {value}")
    finally:
        directory.stop()


# ------------------------------------------------------------ accounting link

class FiscalYearCursor:
    """PostgreSQL reads no T-SQL brackets: this cursor shows the statement
    SQL Server would get and answers it from the stand-in database's own
    table dbo.ejercici, through the real connection."""

    def __init__(self, connection):
        self.cursor = connection.cursor()

    def execute(self, statement):
        say("  statement for SQL Server:", statement)
        self.cursor.execute("SELECT ruta FROM dbo.ejercici")
        return self

    def fetchall(self):
        return self.cursor.fetchall()


def accounting_link():
    section("Accounting link")
    from peers.accounting_db import FREETDS_DRIVER, PSQL_DRIVER, AccountingDatabase, OdbcDrivers
    from peers.sage50 import make_installation

    password = "Sage;50}{demo"
    try:
        drivers = OdbcDrivers(os.path.abspath("odbc"))
        database = AccountingDatabase({"sa": password}, {"0001": "GRUPO VEMRO"},
                                      years=["2023COMU0001 ", "2024COMU0001", "2025COMU0001"]).start()
    except (RuntimeError, OSError) as error:
        say("no test database here, the accounting link is not shown:", error)
        return
    from mislibrerias import libbrenk

    try:
        # The configured driver (FreeTDS, refused on loopback) fails; the
        # first SQL Server driver (psqlODBC under Microsoft's name) answers.
        drivers.register(PSQL_DRIVER, FREETDS_DRIVER)
        terminal, _ = make_installation(os.path.abspath("Sage50"))
        set_options("ajustes.ini", "libbrenk", {"terminal_defecto": str(terminal), "password_defecto": password})
        say("PostgreSQL stands in for SQL Server on 127.0.0.1, port", database.port)
        if not (os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY")):
            # No desktop to answer the first-run window: an earlier run's file.
            set_options("configsql.ini", "SQL", {
                "direccion_servidor": "127.0.0.1", "nombre_usuario": "sa", "password": password,
                "driver_servidor": "ODBC Driver 11 for SQL Server", "terminal": str(terminal), "comunes": ""})
            say("no desktop: configsql.ini of an earlier run stands in for the first-run window")
        else:
            say('the first-run window opens: press "OK" to take the proposed terminal folder')
        datos, connection = libbrenk.conexiondatosini()
        say("connection data:", {k: ("..." if k == "password" else v) for k, v in datos.items()})
        say("company group:", datos["NomComunes"])

        cursor = FiscalYearCursor(connection)
        say("every fiscal year:", libbrenk.SAGE50year(cursor, datos["comunes"]))
        say("the latest:", libbrenk.SAGE50year(cursor, datos["comunes"], "+"))
        say("2024, as a list:", libbrenk.SAGE50year(cursor, datos["comunes"], "2024", ltabla=True))

        with open("registro.ini", "w", encoding="utf-8") as store:
            store.write("[SOFTWARE\\Sage\\Sage50]\ninstancia = 127.0.0.1\n")
        from_registry = libbrenk.conexiondatosreg("SOFTWARE\\Sage\\Sage50")
        login = libbrenk.conexionsql(from_registry).cursor().execute("SELECT current_user").fetchone()[0]
        say("from the registry stand-in:", from_registry["direccion_servidor"], "connected as", login)

        for name in ("pedidos-01.csv", "pedidos-02.csv"):
            with open(name, "w", encoding="utf-8") as out:
                out.write("referencia;cantidad\n")
        libbrenk.moverprocesados(["pedidos-01.csv", "pedidos-02.csv"])
        say("archived:", sorted(os.listdir("Procesados")))
    finally:
        database.stop()


def main():
    start_up()
    settings_file()
    splash_window()
    company_lookup()
    crm_link()
    accounting_link()
    say()
    say("files in the working directory:", sorted(os.listdir(".")))


if __name__ == "__main__":
    main()
