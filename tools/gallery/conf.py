"""Gallery scenarios of the configuration windows: the main window in
Spanish, English and German (the longest texts), the free-field mapping
window, the theme window and the first-run guidance's pop-ups, over the CRM
and directory stand-ins on loopback."""

import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
MAIN = "Configuración Conmutel TEAMLeader"


class Peers:
    """The CRM stand-in with a crmgate object on it, and the directory
    stand-in serving the sample company, with the settings files on them."""

    def __enter__(self):
        sys.path.insert(0, str(ROOT / "tests"))
        from crmgate.crm_helpers import write_token_file
        from firmscout.firmscout_pages import anchor, record_page, search_page
        from peers.crm_standin import CrmStandin
        from peers.directory_standin import DirectoryStandin

        self.crm = CrmStandin(client_id="cid", client_secret="csecret").start()
        self.crm.custom_fields = [
            {"id": "cf-1", "type": "single_line", "label": "Sector", "context": "company"},
            {"id": "cf-2", "type": "single_line", "label": "CNAE", "context": "company"},
            {"id": "cf-3", "type": "date", "label": "Fecha de alta", "context": "company"},
        ]
        self.directory = DirectoryStandin()
        base = self.directory.base
        self.directory.route("/Actividad/VEMRO-TECNOLOGIA/", search_page(anchor("VEMRO TECNOLOGIA SL", base + "/e/1")))
        self.directory.route("/e/1", record_page([
            ("Razón Social", "VEMRO TECNOLOGIA SL"), ("CIF", "B12345678"), ("Domicilio Social", "Calle Mayor 1"),
            ("Localidad", "Bilbao"), ("Provincia", "Bizkaia"), ("Email", "info@vemro.example")]))
        with open("ajustes.ini", "w", encoding="utf-8") as out:
            out.write(f"[crmgate]\nservidor_web = {self.crm.url}\nurlapi = {self.crm.url}\n\n"
                      f"[firmscout]\ndirectorio = {base}\n\n[conf]\nguia = \nvideo_api = \nvideo_remotephone = \n"
                      "servidor_marketplace = \ngoogle_play = \nservidor_instalador = \nweb_editor = \n\n")
        with open("config.ini", "w", encoding="utf-8") as out:
            out.write("[api]\nclient_id = cid\nclient_secret = csecret\n"
                      'camposlibres = "cf-2|single_line|CIF" ,\n\n'
                      "[windows]\nidioma = es\nautocierre_tiempo = 6\ntema = DarkBlue16\nappandroid = Si\n\n")
        write_token_file(*self.crm.issue_tokens())
        from api_teamleader import crmgate
        self.gate = crmgate.crmgate()
        return self

    def __exit__(self, *exc):
        self.directory.stop()
        self.crm.stop()

    def holder(self):
        import conf
        c = conf.conf()
        c.apiteam = self.gate
        return c


def conf_main(g):
    with Peers() as peers:
        c = peers.holder()
        g.script([{"window": MAIN, "snapshot": g.path("conf-main-es"), "press": "en-I-"},
                  {"window": "Conmutel TEAMLeader Settings", "snapshot": g.path("conf-main-en"), "press": "-ANDROID-"},
                  {"window": "Conmutel TEAMLeader Settings", "press": "de-I-"},
                  {"window": "Conmutel TEAMLeader – Einstellungen", "snapshot": g.path("conf-main-de"),
                   "press": "Quit"}])
        c.inicioconfig()


def conf_mapping(g):
    with Peers() as peers:
        c = peers.holder()
        title = "Asignar Campos disponibles"
        g.script([{"window": MAIN, "press": "-CAMPOS-"},
                  {"window": title, "select": {"-LIBRETEAM-": ["Sector"], "-EI-": ["Provincia"]}, "press": "-UNIR-"},
                  {"window": title, "select": {"-LIBRETEAM-": ["Fecha de alta"], "-EI-": ["Localidad"]},
                   "snapshot": g.path("conf-mapping")},
                  {"window": title, "press": "-aplicar-"},
                  {"window": MAIN, "snapshot": g.path("conf-main-mapped"), "press": "Quit"}])
        c.inicioconfig()


def conf_theme(g):
    with Peers() as peers:
        c = peers.holder()
        title = "Configura Aspecto"
        g.script([{"window": title, "select": {"-LIST-": ["LightSky"]}},
                  {"popup": "Este tema es  LightSky", "snapshot": g.path("conf-theme-preview")},
                  {"window": title, "snapshot": g.path("conf-theme"), "press": "-S-"}])
        c.tema()


def conf_guidance(g):
    with Peers() as peers:
        c = peers.holder()
        c.lnuevo = True  # as on a first run
        g.script([{"popup": "Proceso API", "snapshot": g.path("conf-guidance-api")},
                  {"popup": "Proceso remotePhone", "snapshot": g.path("conf-guidance-remotephone")},
                  {"window": MAIN, "set": {"client_id": ""}, "press": "Ok"},
                  {"popup": "Error", "snapshot": g.path("conf-error-credentials")},
                  {"window": MAIN, "press": "-remote-"},
                  {"popup": "Enlace Google Play ", "snapshot": g.path("conf-help-remote")},
                  {"window": MAIN, "press": "Quit"}])
        c.inicioconfig()


SCENARIOS = [conf_main, conf_mapping, conf_theme, conf_guidance]
