"""The main window on a real X server."""

import os
import subprocess
import sys
import textwrap

import tkfixtures
from conf_helpers import MAIN, config

SPAIN_YELLOW = "#ffc400"


def test_main_window_on_a_real_display(xserver, tmp_path):
    config()
    env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    env["DISPLAY"] = xserver
    env["PYTHONPATH"] = os.pathsep.join([str(tkfixtures._PYTREE), str(tkfixtures.TESTING)])
    snapshot = tmp_path / "main.png"
    code = f"""
        import json, conf, tkdriver
        tkdriver.drive(True)  # the driver presses the buttons; the widgets are the X server's
        tkdriver.script(json.dumps([{{"window": {MAIN!r}, "snapshot": {str(snapshot)!r}, "press": "Quit"}}]))
        c = conf.conf()
        c.apiteam = None
        c.inicioconfig()
        print("libqxcb" in open("/proc/self/maps").read())
    """
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=env, capture_output=True, text=True,
                          timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split()[-1] == "True"  # drawn through the X platform, not off-screen
    width, height, pixel = tkfixtures.read_png(snapshot)
    # The flag buttons show their pictures.
    assert any(pixel(x, y) == SPAIN_YELLOW for x in range(0, width, 2) for y in range(0, min(height, 120), 2))
