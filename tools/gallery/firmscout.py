"""Gallery scenario of the company lookup: the candidate choice window, over
the directory stand-in on loopback."""

import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
TITLE = "Empresa eInforma"


def firmscout_choice(g):
    sys.path.insert(0, str(ROOT / "tests"))
    from peers.directory_standin import DirectoryStandin

    from api_bs4 import firmscout

    standin = DirectoryStandin()
    try:
        names = ["Vemro Tecnologia SL", "Vemro Tecnologia Servicios Integrales SA", "Vemro Tecnologia"]
        links = "".join(f'<p><a title="Ver perfil" href="{{base}}/e/{i}">{n}</a></p>' for i, n in enumerate(names))
        standin.route("/Actividad/VEMRO-TECNOLOGIA/", f"<html><body>{links}</body></html>")
        with open("ajustes.ini", "w", encoding="utf-8") as out:
            out.write(f"[firmscout]\ndirectorio = {standin.base}\n")
        g.script([{"window": TITLE, "select": {"-LISTBOX-": ["VEMRO TECNOLOGIA SL"]},
                   "snapshot": g.path("firmscout-choice")},
                  {"window": TITLE, "close": True}])
        firmscout.firmscout("Vemro TECNOLOGIA")
    finally:
        standin.stop()


SCENARIOS = [firmscout_choice]
