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

The configuration windows run in a working folder of their own
("configuracion"), as on a first run, against both stand-ins: the main
window opens by itself, the user enters the stand-in's credentials ("demo",
"demo-secret"), and again after the CRM link is authorised, to map a CRM
field to a company field. Without a desktop, a script of the toolkit's
driver plays the user's part.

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
from inifiles import set_options  # noqa: E402  (the tests' own helpers)
# The first CRM authorisation points the host's standard streams at the null
# device for the rest of the run, as the assistant expects: the example keeps
# its own handle on the console.
CONSOLE = sys.stdout


def say(*args):
    print(*args, file=CONSOLE, flush=True)


def section(title):
    say()
    say(f"== {title}")


class AssistantSettings:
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
    first = AssistantSettings()
    say(f"{first.ficheroini}: first run = {first.lnuevo}, variables = {first.cvariables}")
    first.configparser.set("asistente", "extension", "205")
    libbrenkconfig.manejoini(first)
    again = AssistantSettings()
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


# ---- configuration windows (conf) ------------------------------------------

CONF_MAIN = "Configuración Conmutel TEAMLeader"
CONF_MAPPING = "Asignar Campos disponibles"


def has_desktop():
    return bool(os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY"))


def configuration_script(steps):
    """Without a desktop the toolkit's driver answers the windows."""
    if has_desktop():
        return
    sys.path.insert(0, str(ROOT / "build" / "testing"))
    import json
    import tkdriver

    tkdriver.drive(True)
    tkdriver.script(json.dumps(steps))


def configuration_windows():
    section("Configuration windows")
    from firmscout.firmscout_pages import anchor, record_page, search_page
    from peers.crm_standin import CrmStandin
    from peers.directory_standin import DirectoryStandin

    home = os.getcwd()
    os.makedirs("configuracion", exist_ok=True)
    os.chdir("configuracion")
    browser_before, lang_before = os.environ.get("BROWSER"), os.environ.get("LANG")
    crm = CrmStandin(client_id="demo", client_secret="demo-secret", auto_consent=True).start()
    crm.custom_fields = [
        {"id": "cf-1", "type": "single_line", "label": "Sector", "context": "company"},
        {"id": "cf-3", "type": "single_line", "label": "CNAE", "context": "company"},
    ]
    directory = DirectoryStandin()
    try:
        base = directory.base
        directory.route("/Actividad/VEMRO-TECNOLOGIA/", search_page(anchor("VEMRO TECNOLOGIA SL", base + "/e/1")))
        directory.route("/e/1", record_page([("Razón Social", "VEMRO TECNOLOGIA SL"), ("CIF", "B12345678"),
                                             ("Localidad", "Bilbao"), ("Provincia", "Bizkaia")]))
        # The help pages, served by the stand-in too.
        pages = {"guia": "/guia", "video_api": "/video-api", "video_remotephone": "/video-remotephone",
                 "google_play": "/google-play", "web_editor": "/editor"}
        for path in [*pages.values(), "/es/es/construir/integraciones", "/descargas/v6.10/VavoRuzizi.msi"]:
            directory.route(path, f"<html><body><h1>{path}</h1></body></html>")
        set_options("ajustes.ini", "crmgate", {"servidor_web": crm.url, "urlapi": crm.url, "urlapi2": crm.url2,
                                                "urlfinal": crm.final_url})
        set_options("ajustes.ini", "firmscout", {"directorio": base})
        set_options("ajustes.ini", "conf", {**{k: base + v for k, v in pages.items()},
                                             "servidor_marketplace": base, "servidor_instalador": base + "/descargas"})
        if has_desktop():
            say('enter the stand-in\'s credentials: client id "demo", client secret "demo-secret", then "Ok"')
        else:
            say("no desktop: a script answers the windows and a client stands in for the browser")
            os.environ["LANG"] = "es_ES.UTF-8"  # the script knows the windows by their Spanish titles
            os.environ["BROWSER"] = " ".join(shlex.quote(p) for p in (
                sys.executable, str(ROOT / "tests" / "peers" / "browser.py"), "--log",
                os.path.abspath("browser.log"))) + " %s"
        configuration_script([{"window": CONF_MAIN, "set": {"client_id": "demo", "client_secret": "demo-secret"},
                               "press": "Ok"}])
        import conf

        holder = conf.conf()  # no config.ini yet: the guidance, then the main window
        shown = {k: v for k, v in holder.cvariables.items() if k != "client_secret"}
        say("first run:", holder.lnuevo)
        say("variables (secret left out):", shown)

        from api_teamleader import crmgate

        holder.apiteam = crmgate.crmgate()
        if has_desktop():
            say('now press "Vincular nuevos campos", join a CRM field with a company field, "Aplicar", then "Ok"')
        configuration_script([{"window": CONF_MAIN, "press": "-CAMPOS-"},
                              {"window": CONF_MAPPING, "select": {"-LIBRETEAM-": ["Sector"], "-EI-": ["Provincia"]},
                               "press": "-UNIR-"},
                              {"window": CONF_MAPPING, "press": "-aplicar-"},
                              {"window": CONF_MAIN, "press": "Ok"}])
        holder.inicioconfig()
        say("mapping saved:", repr(holder.cvariables["camposlibres"]))
        say("window options:", {k: holder.cvariables[k] for k in ("idioma", "autocierre_tiempo", "autocierre",
                                                                  "appandroid", "tema")})
    finally:
        directory.stop()
        crm.stop()
        for name, before in (("BROWSER", browser_before), ("LANG", lang_before)):
            if before is None:
                os.environ.pop(name, None)
            else:
                os.environ[name] = before
        os.chdir(home)


# ---- end of the configuration windows ----------------------------------------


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
    configuration_windows()
    accounting_link()
    say()
    say("files in the working directory:", sorted(os.listdir(".")))


if __name__ == "__main__":
    main()
