"""The toolkit in fresh processes: no Qt at import, and a real X server."""

import os
import subprocess
import sys
import textwrap

import tkfixtures

PYTREE = tkfixtures._PYTREE
MODULES = ["mislibrerias.libbrenkconfig", "api_teamleader.crmgate", "api_bs4.firmscout", "conf",
           "mislibrerias.libbrenk"]


def run_python(code, env=None, timeout=60):
    full_env = dict(os.environ if env is None else env)
    full_env["PYTHONPATH"] = os.pathsep.join([str(PYTREE), str(tkfixtures.TESTING)])
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=full_env, capture_output=True,
                          text=True, timeout=timeout)


def built(name):
    parts = name.split(".")
    return any(PYTREE.joinpath(*parts[:-1]).glob(parts[-1] + ".*.so"))


def test_importing_modules_loads_no_qt():
    names = [n for n in MODULES if built(n)] + ["tkdriver"]
    done = run_python(f"""
        import importlib
        for name in {names!r}:
            importlib.import_module(name)
        maps = open("/proc/self/maps").read()
        print("brenk_toolkit" in maps, "libQt6" in maps)
    """)
    assert done.returncode == 0, done.stderr
    # The front is loaded (every module links it); its Qt back end is not.
    assert done.stdout.split() == ["True", "False"]


def test_first_window_loads_qt_and_says_why_it_draws_off_screen():
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    done = run_python("""
        import tkdriver as sg
        sg.drive(True)
        w = sg.Window("W", [[sg.Text("hola")]])
        print(w.read(timeout=0)[0])
        print("libQt6" in open("/proc/self/maps").read())
    """, env=env)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert "fuera de pantalla" in lines[0]
    assert lines[1:] == ["__TIMEOUT__", "True"]


def test_real_x_server_shows_a_window_and_a_splash(xserver, tmp_path):
    env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    env["DISPLAY"] = xserver
    splash = "libbrenkconfig" if built("mislibrerias.libbrenkconfig") else ""
    done = run_python(f"""
        import tkdriver as sg
        assert not sg.driven()
        w = sg.Window("Smoke", [[sg.Text("hola")], [sg.Input("x", key="k")], [sg.Button("Ok")]], finalize=True)
        print(w.read(timeout=0))
        print(w.read(timeout=50)[0])  # the real event loop, ended by its timer
        sg.snapshot("Smoke", {str(tmp_path / "smoke.png")!r})
        w.close()
        # Auto-closing pop-up and a balloon (a notice window where no tray exists).
        print(repr(sg.popup_auto_close("bye", auto_close_duration=0.2)))
        tray = sg.SystemTray()
        tray.show_message("Actualizando", "Descargando", messageicon=sg.SYSTEM_TRAY_MESSAGE_ICON_INFORMATION)
        tray.close()
        if {splash!r}:
            from mislibrerias import libbrenkconfig
            s = libbrenkconfig.splash("app")
            s.suma(50)
            s.close()
            print("splash")
        print(sg.journal())  # outside driven mode no journal is kept
    """, env=env)
    assert done.returncode == 0, done.stderr
    expected = ["('__TIMEOUT__', {'k': 'x'})", "__TIMEOUT__", "''"] + (["splash"] if splash else []) + ["[]"]
    assert done.stdout.splitlines() == expected
    width, height, pixel = tkfixtures.read_png(tmp_path / "smoke.png")
    assert width > 50 and height > 50
    assert pixel(1, 1) == tkfixtures.tkdriver.theme_background_color()  # the default theme, on the X server
