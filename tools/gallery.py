#!/usr/bin/python3
"""Render every window of the system to PNG files, off-screen.

    /usr/bin/python3 tools/gallery.py OUTDIR [NAME ...]

Each scenario opens a window through the real module code under the
toolkit's automation driver and takes a snapshot of it. Scenarios run in a
scratch working directory (and per-user data folder), so no file of the
tree or of the user is touched. The package tree is BRENK_PYTREE, by
default build/python.

To add scenarios: append a function to SCENARIOS below, or drop a file in
tools/gallery/ that defines its own SCENARIOS list. A scenario takes the
gallery `g` and uses g.script(steps), g.path(name) and g.snapshot(title, name):

    def conf_theme(g):
        from conf import conf
        g.script([{"window": "Configura Aspecto", "snapshot": g.path("conf-theme")},
                  {"window": "Configura Aspecto", "close": True}])
        conf().tema()
"""

import importlib.util
import json
import os
import pathlib
import sys
import tempfile
import traceback

ROOT = pathlib.Path(__file__).resolve().parent.parent
PYTREE = pathlib.Path(os.environ.get("BRENK_PYTREE", ROOT / "build" / "python")).resolve()
sys.path[:0] = [str(PYTREE), str(PYTREE.parent / "testing")]
os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")

import tkdriver  # noqa: E402


class Gallery:
    def __init__(self, outdir):
        self.outdir = pathlib.Path(outdir).resolve()
        self.made = []

    def path(self, name):
        """The PNG file of a picture called `name`, to give to a snapshot step."""
        target = self.outdir / f"{name}.png"
        self.made.append(target)
        return str(target)

    def script(self, steps):
        tkdriver.script(json.dumps(list(steps)))

    def snapshot(self, title, name):
        """A picture of an open window that runs no event loop of its own."""
        tkdriver.snapshot(title, self.path(name))

    def journal(self):
        return json.loads(tkdriver.journal())


# ------------------------------------------------------------------ scenarios

def splash(g):
    from mislibrerias import libbrenkconfig
    s = libbrenkconfig.splash("Conmutel")
    s.suma(50)
    g.snapshot("Window Title", "libbrenkconfig-splash")
    s.close()


def toolkit_elements(g):
    sg = tkdriver
    title = "Toolkit sample"
    w = sg.Window(title, [
        [sg.Menu([["&Ayuda", ["---", "About..."]]], key="-MENUBAR-")],
        [sg.Text(">> Every element <<", font="Mambo 10", justification="center", expand_x=True)],
        [sg.Text("Input:"), sg.Input("texto", key="-I-", size=(20, 1)), sg.Input("secreto", key="-P-",
                                                                              password_char="*", size=(20, 1))],
        [sg.HorizontalSeparator()],
        [sg.Column([[sg.Listbox(["uno", "dos", "tres"], key="-L-", size=(12, 4),
                                select_mode=sg.LISTBOX_SELECT_MODE_MULTIPLE)]]),
         sg.VerticalSeparator(),
         sg.Column([[sg.Frame("AutoCierre (Minutos):", [[sg.Slider(range=(0, 10), resolution=1, tick_interval=1,
                                                                   default_value=4, orientation="horizontal",
                                                                   size=(30, 20), key="-S-")]])]])],
        [sg.Multiline("línea uno\nlínea dos", key="-M-", size=(50, 3), justification="c")],
        [sg.ProgressBar(100, key="-B-", size=(35, 20), border_width=4)],
        [sg.Input(key="-F-", size=(30, 1)), sg.FolderBrowse("Buscar")],
        [sg.Button("", image_data=sg.ICON_BUY_ME_A_COFFEE, border_width=0, key="-IMG-"),
         sg.Button("Ok", expand_x=True), sg.Yes("Sí"), sg.No("No")],
        [sg.StatusBar("listo")],
    ], finalize=True)
    w.update("-B-", value=60)
    g.script([{"window": title, "select": {"-L-": ["dos", "tres"]}, "browse": {"-F-": "/srv/datos"},
               "snapshot": g.path("toolkit-elements"), "press": "Ok"}])
    w.read()
    w.close()


def toolkit_popups(g):
    sg = tkdriver
    g.script([{"popup": "ERROR", "snapshot": g.path("toolkit-popup-error")},
              {"popup": "AVISO", "snapshot": g.path("toolkit-popup")},
              {"popup": "Acción necesaria", "snapshot": g.path("toolkit-popup-annoying")},
              {"popup": "Guía", "snapshot": g.path("toolkit-popup-auto-close")}])
    sg.popup_error("ERROR", "Cliente API fallo", keep_on_top=True)
    sg.popup("Aviso de prueba", "Una segunda línea", title="AVISO", keep_on_top=True)
    sg.popup_annoying("Reinicie la aplicación correctamente actualizada", title="Acción necesaria",
                      keep_on_top=True)
    sg.popup_auto_close("Guía", "Se abre la guía en el navegador", keep_on_top=True,
                        icon=sg.SYSTEM_TRAY_MESSAGE_ICON_INFORMATION, auto_close_duration=2)


def toolkit_themes(g):
    sg = tkdriver
    for name in sg.theme_list():
        sg.theme(name)
        w = sg.Window("Theme " + name, [[sg.Text("Tema " + name)], [sg.Input("texto")],
                                        [sg.ProgressBar(100, key="-B-", size=(20, 12))], [sg.Button("OK")]],
                      finalize=True)
        w.update("-B-", value=40)
        g.snapshot("Theme " + name, "toolkit-theme-" + name)
        w.close()


SCENARIOS = [splash, toolkit_elements, toolkit_popups, toolkit_themes]


def all_scenarios():
    found = list(SCENARIOS)
    for file in sorted((ROOT / "tools" / "gallery").glob("*.py")):
        spec = importlib.util.spec_from_file_location(f"gallery_{file.stem}", file)
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        found.extend(getattr(module, "SCENARIOS", []))
    return found


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip().splitlines()[2].strip())
        return 2
    g = Gallery(argv[1])
    g.outdir.mkdir(parents=True, exist_ok=True)
    wanted = set(argv[2:])
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="gallery-"))
    os.environ["XDG_DATA_HOME"] = str(scratch / "userdata")
    tkdriver.drive(True)
    failed = []
    for scenario in all_scenarios():
        if wanted and scenario.__name__ not in wanted:
            continue
        workdir = scratch / scenario.__name__
        workdir.mkdir()
        os.chdir(workdir)
        tkdriver.reset()
        try:
            scenario(g)
        except Exception:
            failed.append(scenario.__name__)
            print(f"{scenario.__name__}: FAILED")
            traceback.print_exc()
        else:
            print(f"{scenario.__name__}: ok")
    for picture in g.made:
        if picture.exists():
            print(picture)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
