"""Importing the modules does no work beyond defining their names."""

import importlib.util
import os
import pathlib
import subprocess
import sys

from mislibrerias import libbrenkconfig

PYTREE = pathlib.Path(libbrenkconfig.__file__).resolve().parent.parent

MODULES = ["mislibrerias.libbrenkconfig", "api_teamleader.crmgate", "api_bs4.firmscout",
           "conf", "mislibrerias.libbrenk"]

PROBE = """
import importlib, os, sys
for name in sys.argv[1:]:
    importlib.import_module(name)
if "libQt6" in open("/proc/self/maps").read():
    sys.stderr.write("Qt loaded\\n")
if len(os.listdir("/proc/self/task")) > 1:
    sys.stderr.write("threads started\\n")
"""


def test_import_touches_no_file_opens_nothing_and_prints_nothing(tmp_path):
    present = [m for m in MODULES
               if (spec := importlib.util.find_spec(m)) and str(PYTREE) in (spec.origin or "")]
    assert "mislibrerias.libbrenkconfig" in present
    work, data = tmp_path / "w", tmp_path / "d"
    work.mkdir()
    data.mkdir()
    env = dict(os.environ, PYTHONPATH=str(PYTREE), XDG_DATA_HOME=str(data), HOME=str(data))
    done = subprocess.run([sys.executable, "-c", PROBE, *present], cwd=work, env=env,
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert (done.stdout, done.stderr) == ("", "")
    assert os.listdir(work) == [] and os.listdir(data) == []
