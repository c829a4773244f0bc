"""What the configuration windows' tests share besides fixtures: window
titles, the sample record, the help pages' addresses, the CRM's custom
fields, and ini files written and read raw."""

import configparser

from inifiles import write_options

MAIN = "Configuración Conmutel TEAMLeader"
MAPPING = "Asignar Campos disponibles"
THEME = "Configura Aspecto"

SEARCH = "/Actividad/VEMRO-TECNOLOGIA/"
RECORD = [("Razón Social", "VEMRO TECNOLOGIA SL"), ("CIF", "B12345678"), ("Provincia", "Bizkaia"),
          ("Email", "info@vemro.example")]

# The help pages, as [conf] of ajustes.ini names them; the two hosts get
# their pages' fixed paths.
PAGES = {
    "guia": "http://127.0.0.1:9/guia",
    "servidor_marketplace": "http://127.0.0.1:9",
    "video_api": "http://127.0.0.1:9/video-api",
    "video_remotephone": "http://127.0.0.1:9/video-remotephone",
    "google_play": "http://127.0.0.1:9/google-play",
    "servidor_instalador": "http://127.0.0.1:9/vendedor",
    "web_editor": "http://127.0.0.1:9/editor",
}
GUIDE = PAGES["guia"]
MARKETPLACE = "http://127.0.0.1:9/es/es/construir/integraciones"
API_VIDEO = PAGES["video_api"]
PHONE_VIDEO = PAGES["video_remotephone"]
APP_STORE = PAGES["google_play"]
INSTALLER = "http://127.0.0.1:9/vendedor/v6.10/VavoRuzizi.msi"
PUBLISHER = PAGES["web_editor"]

# A config.ini that needs nothing added and opens no window by itself.
COMPLETE = {
    "api": {"client_id": "cid", "client_secret": "csecret", "camposlibres": ""},
    "windows": {"idioma": "es", "autocierre_tiempo": "6", "tema": "DarkBlue16", "appandroid": "Si"},
}

CUSTOM_FIELDS = [
    {"id": "cf-sector", "type": "single_line", "label": "Sector", "context": "company"},
    {"id": "cf-alta", "type": "date", "label": "Alta", "context": "contact"},
    {"id": "cf-cnae", "type": "single_line", "label": "CNAE", "context": "company"},
    {"id": "cf-zona", "type": "single_line", "label": "Zona", "context": "company"},
]




def read_ini(path="config.ini"):
    """{section: {option: raw text}} of an ini file, in file order."""
    parser = configparser.RawConfigParser()
    parser.read(path, encoding="utf-8")
    return {s: dict(parser.items(s)) for s in parser.sections()}


def config(**sections):
    """config.ini holding COMPLETE changed by `sections` ({option: value} per
    section; None drops an option)."""
    content = {s: dict(o) for s, o in COMPLETE.items()}
    for section, options in sections.items():
        for option, value in options.items():
            if value is None:
                content[section].pop(option, None)
            else:
                content.setdefault(section, {})[option] = value
    write_options("config.ini", content, replace=True)
