"""A small Python script run by a user for whom file modes count.

Root reads and writes every file whatever its mode, so a test of a file
that this user may write but not read, or of a key file it may not open,
runs its script as nobody when the tests run as root (as they do in CI),
and as the current user otherwise. The script runs in a folder of its own
that the user owns (under the system's temporary folder, which nobody can
reach, unlike pytest's own), with its own data folder, the built package
tree and the toolkit driver on its path and the toolkit in driven mode, so
that no window waits for a person.

    with UserFolder() as user:
        user.write("config.ini", "[api]\\n", mode=0o200)
        result = user.run("from api_teamleader import crmgate\\ncrmgate.conf()")
        result["error"], result["out"], user.read("config.ini")
"""

import json
import os
import pathlib
import pwd
import shutil
import subprocess
import sys
import tempfile

from mislibrerias import libbrenkconfig

PYTREE = pathlib.Path(libbrenkconfig.__file__).resolve().parent.parent
TESTING = PYTREE.parent / "testing"

PRELUDE = """
import contextlib, io, json, os, sys
sys.path[:0] = [{tree!r}, {testing!r}]
import tkdriver
tkdriver.drive(True)
out = io.StringIO()
result = {{"error": None, "errno": None, "filename": None}}
try:
    with contextlib.redirect_stdout(out):
        exec(compile({script!r}, "script", "exec"))
except Exception as error:
    result.update(error=type(error).__name__, text=str(error), errno=getattr(error, "errno", None),
                  filename=getattr(error, "filename", None),
                  runtime_error=isinstance(error, RuntimeError))
result["out"] = out.getvalue()
print(json.dumps(result))
"""


class UserFolder:
    """A folder of the script's user, removed at the end of the block."""

    def __enter__(self):
        self.path = pathlib.Path(tempfile.mkdtemp(prefix="brenk-user-"))
        self.path.chmod(0o755)
        self.ids = None
        if os.geteuid() == 0:
            nobody = pwd.getpwnam("nobody")
            self.ids = (nobody.pw_uid, nobody.pw_gid)
            os.chown(self.path, *self.ids)
        return self

    def __exit__(self, *exc):
        shutil.rmtree(self.path, ignore_errors=True)

    def own(self, path):
        if self.ids:
            os.chown(path, *self.ids, follow_symlinks=False)

    def write(self, name, content, mode=0o644):
        """A file of the user's, in its folder."""
        path = self.path / name
        path.parent.mkdir(parents=True, exist_ok=True)
        for folder in path.relative_to(self.path).parents:
            self.own(self.path / folder)
        path.write_text(content, encoding="utf-8")
        self.own(path)
        path.chmod(mode)
        return path

    def read(self, name):
        return (self.path / name).read_text(encoding="utf-8")

    def run(self, script, argv=("prog",)):
        """Runs `script` in the folder (sys.argv set to `argv`); what it
        printed (out), and the name, text, errno and file of what it raised
        (error is None when it raised nothing)."""
        code = PRELUDE.format(tree=str(PYTREE), testing=str(TESTING),
                              script=f"sys.argv = {list(argv)!r}\n" + script)
        env = dict(os.environ, XDG_DATA_HOME=str(self.path / "userdata"), HOME=str(self.path))
        kwargs = {"user": self.ids[0], "group": self.ids[1], "extra_groups": []} if self.ids else {}
        done = subprocess.run([sys.executable, "-c", code], cwd=self.path, env=env, capture_output=True, text=True,
                              stdin=subprocess.DEVNULL, timeout=120, **kwargs)
        assert done.returncode == 0, done.stderr
        return json.loads(done.stdout.splitlines()[-1])
