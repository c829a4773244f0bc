"""A Python script run on a full disk of its own.

The script runs in a child process with a private mount namespace
(unshare -m) in which a 64 KiB tmpfs is mounted: its working folder and its
data folder (XDG_DATA_HOME, no key file yet) are on it, and the disk is
filled before the script's own part runs. The mount goes with the child, so
nothing outlives it even when it is killed. Needs root (CI runs as root).

    result = run_on_full_disk({"config.ini": "..."}, "from api_teamleader import crmgate\\n...")
    result["out"], result["files"], result["names"], result["key"], result["error"]
"""

import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

import pytest

from mislibrerias import libbrenkconfig

PYTREE = pathlib.Path(libbrenkconfig.__file__).resolve().parent.parent
TESTING = PYTREE.parent / "testing"

needs_root = pytest.mark.skipif(os.geteuid() != 0, reason="needs root (a file system of its own)")

CHILD = """
import contextlib, io, json, os, sys
sys.path[:0] = [{tree!r}, {testing!r}]
import tkdriver
tkdriver.drive(True)
files = {files!r}
os.environ["XDG_DATA_HOME"] = os.path.abspath("userdata")
key = os.path.join(os.environ["XDG_DATA_HOME"], "brenk", "secretbox.key")
os.mkdir("work")
os.chdir("work")
for name, text in files.items():
    with open(name, "w", encoding="utf-8") as f:
        f.write(text)
with open("../filler", "wb", buffering=0) as f:
    try:
        while True:
            f.write(bytes(1024))
    except OSError as full:
        assert full.errno == 28
result = {{"error": None}}
out = io.StringIO()
try:
    with contextlib.redirect_stdout(out):
        exec(compile({script!r}, "script", "exec"))
except Exception as error:
    result["error"] = type(error).__name__ + ": " + str(error)
result.update(out=out.getvalue(), key=os.path.lexists(key), names=sorted(os.listdir(".")),
              files={{name: open(name, encoding="utf-8").read() for name in files}})
print(json.dumps(result))
"""


def run_on_full_disk(files, script):
    """Writes `files` ({name: text}) into the working folder, fills the
    disk, runs `script` there; what it printed (out), what it raised, the
    files' texts and the folder's names afterwards, and whether a key file
    exists. Names the script sets in `result` come back too."""
    mount = tempfile.mkdtemp(prefix="brenk-full-")
    try:
        code = CHILD.format(tree=str(PYTREE), testing=str(TESTING), files=files, script=script)
        done = subprocess.run(
            ["unshare", "-m", "--propagation", "private", "sh", "-c",
             'mount -t tmpfs -o size=64k tmpfs "$0" && cd "$0" && exec "$1" -c "$2"', mount, sys.executable, code],
            capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=120)
        assert done.returncode == 0, done.stderr
        return json.loads(done.stdout.splitlines()[-1])
    finally:
        shutil.rmtree(mount, ignore_errors=True)
