"""The toolkit in fresh processes: no Qt at import, a real X server, a host
console that fails, and the thread rule (whose faults crash or hang a
process, so each case runs in a child of its own)."""

import json
import os
import subprocess
import sys
import textwrap

import pytest

import tkfixtures

PYTREE = tkfixtures._PYTREE
MODULES = ["mislibrerias.libbrenkconfig", "api_teamleader.crmgate", "api_bs4.firmscout", "conf",
           "mislibrerias.libbrenk"]


def run_python(code, env=None, timeout=60):
    full_env = dict(os.environ if env is None else env)
    full_env["PYTHONPATH"] = os.pathsep.join([str(PYTREE), str(tkfixtures.TESTING)])
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=full_env, capture_output=True,
                          text=True, timeout=timeout)


def test_importing_modules_loads_no_qt():
    names = [*MODULES, "tkdriver"]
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
        from mislibrerias import libbrenkconfig
        s = libbrenkconfig.splash("app")
        s.suma(50)
        s.close()
        print("splash")
        print(sg.journal())  # outside driven mode no journal is kept
    """, env=env)
    assert done.returncode == 0, done.stderr
    expected = ["('__TIMEOUT__', {'k': 'x'})", "__TIMEOUT__", "''", "splash", "[]"]
    assert done.stdout.splitlines() == expected
    pixel = tkfixtures.read_png(tmp_path / "smoke.png")[2]
    assert pixel(1, 1) == tkfixtures.tkdriver.theme_background_color()  # the default theme, on the X server


def test_a_console_that_fails_does_not_stop_the_window():
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    done = run_python("""
        import sys
        import tkdriver as sg
        class Broken:
            def write(self, text):
                raise OSError("console gone")
            def flush(self):
                pass
        caught = []
        sys.unraisablehook = lambda failure: caught.append(repr(failure.exc_value))
        real, sys.stdout = sys.stdout, Broken()
        sg.drive(True)
        w = sg.Window("W", [[sg.Text("hola")]])
        event = w.read(timeout=0)[0]
        sys.stdout = real
        print(event, caught)
    """, env=env)
    assert done.returncode == 0, done.stderr
    # The toolkit's message could not be written; the window came up all the same.
    assert done.stdout.splitlines() == ["__TIMEOUT__ [\"OSError('console gone')\"]"]


# The thread rule as a host program meets it. The owner keeps its event loop
# turning (or, in the driven case, its read waiting for a step) while another
# thread calls the toolkit: every window, pop-up and balloon call from there
# is refused at once with RuntimeError, nothing waits for the owner, and the
# owner's own windows go on working. Themes and the driver's script are
# process-wide state that any thread may use.
THREADS_PROLOGUE = """
    import json, os, threading, time
    import tkdriver as sg
    from mislibrerias import libbrenkconfig

    outcomes = []

    def attempt(name, call):
        try:
            call()
            outcomes.append([name, "ran"])
        except RuntimeError as error:
            outcomes.append([name, str(error)])
"""

REFUSED = "desde un hilo distinto del que usó primero el kit de ventanas"


def run_threads(code, display=None):
    """Runs `code` after THREADS_PROLOGUE on the X server `display`, or off screen."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    if display:
        env["DISPLAY"] = display
    else:
        env["QT_QPA_PLATFORM"] = "offscreen"
    return run_python(textwrap.dedent(THREADS_PROLOGUE) + textwrap.dedent(code), env=env, timeout=30)


@pytest.fixture(params=["offscreen", "x server"])
def display(request):
    """Qt's off-screen platform (where these faults hung) and a real X server
    (where they crashed in Qt's painting)."""
    if request.param == "offscreen":
        return None
    return request.getfixturevalue("xserver")


def test_another_thread_is_refused_while_the_owner_reads(display):
    done = run_threads("""
        main = sg.Window("Principal", [[sg.Input("x", key="k")], [sg.Button("Ok")]], finalize=True)
        splash = libbrenkconfig.splash("app")
        handed = [sg.Window("Suelta", [[sg.Text("adios")]], finalize=True)]

        def worker():
            time.sleep(0.1)  # the owner is inside its read by now
            attempt("splash", lambda: libbrenkconfig.splash("otra"))
            attempt("suma", lambda: splash.suma(50))
            attempt("close", splash.close)
            attempt("read", lambda: main.read(timeout=0))
            attempt("update", lambda: main["k"].update("y"))
            attempt("popup", lambda: sg.popup_auto_close("aviso", auto_close_duration=0.1))
            attempt("tray", sg.SystemTray)
            sg.theme("LightSky")
            outcomes.append(["theme", sg.theme()])
            handed.clear()  # the last reference goes here: the owner closes it

        thread = threading.Thread(target=worker)
        thread.start()
        while thread.is_alive():
            main.read(timeout=20)
        thread.join()
        splash.suma(60)
        splash.close()
        print(json.dumps(outcomes))
        print(main.read(timeout=50), splash.window.is_closed())
        attempt("dropped", lambda: sg.snapshot("Suelta", "suelta.png"))  # ended by now, on this thread
        print(outcomes[-1][1])
        main.close()
    """, display)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    outcomes = dict(json.loads(lines[0]))
    assert outcomes.pop("theme") == "LightSky"
    assert list(outcomes) == ["splash", "suma", "close", "read", "update", "popup", "tray"]
    for name, outcome in outcomes.items():
        assert REFUSED in outcome, (name, outcome)
    assert 'ventana "Window Title"' in outcomes["close"] and 'ventana "Principal"' in outcomes["read"]
    assert lines[1:] == ["('__TIMEOUT__', {'k': 'x'}) True",
                         'no hay ninguna ventana abierta titulada "Suelta" de la que tomar una captura']


def test_the_thread_that_first_used_the_toolkit_keeps_it():
    done = run_threads("""
        shown, release = threading.Event(), threading.Event()

        def splash_thread():
            splash = libbrenkconfig.splash("app")
            shown.set()
            release.wait(10)
            splash.suma(100)
            splash.close()
            outcomes.append(["own", "ran"])

        thread = threading.Thread(target=splash_thread)
        thread.start()
        shown.wait(10)
        attempt("window", lambda: sg.Window("Principal", [[sg.Text("hola")]]))
        release.set()
        thread.join()
        # join() returns once Python is done with the thread; the toolkit
        # learns of its end when the thread itself exits, a moment later.
        task = f"/proc/self/task/{thread.native_id}"
        for _ in range(2000):
            if not os.path.exists(task):
                break
            time.sleep(0.005)
        attempt("popup after", lambda: sg.popup("hola"))
        print(json.dumps(outcomes))
    """)
    assert done.returncode == 0, done.stderr
    (window, own, after) = json.loads(done.stdout)
    assert REFUSED in window[1] and 'ventana "Principal"' in window[1] and "ya ha terminado" not in window[1]
    assert own == ["own", "ran"]
    assert REFUSED + ", y ese hilo ya ha terminado" in after[1]


# A pop-up waits for the user: the host's other threads keep their turns
# meanwhile. Nobody answers the pop-ups here, so the ticking thread ends the
# process once it has had its turns; a pop-up that held the interpreter's
# lock would leave it no turn, and the process would wait until killed.
@pytest.mark.parametrize("module, call", [
    ("api_teamleader.crmgate", "from api_teamleader import crmgate; crmgate.crmgate()"),  # credentials' error
    ("conf", "import conf; conf.Acercade()"),                                            # the support pop-up
])
def test_modules_popups_leave_other_threads_their_turns(module, call):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(QT_QPA_PLATFORM="offscreen", BROWSER="true")
    done = run_python(f"""
        import os, threading, time

        def ticker():
            for _ in range(20):
                time.sleep(0.05)
            print("ticks", flush=True)
            os._exit(0)

        threading.Thread(target=ticker, daemon=True).start()
        {call}
    """, env=env)
    assert done.stdout.splitlines()[-1:] == ["ticks"], done.stderr
