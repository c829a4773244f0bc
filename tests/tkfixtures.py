"""Fixtures of the window toolkit's automation driver.

Every test runs in driven mode with an empty journal and script, so that no
window or pop-up ever waits for a person: a read with no step for it raises
tkdriver.DriverError, an unanswered pop-up closes at once. The `tk` fixture
scripts the windows and reads the journal:

    def test_choice(tk):
        tk.script([{"window": "Empresa eInforma", "select": {"-LISTBOX-": ["A"]}},
                   {"window": "Empresa eInforma", "press": "-exportar-"}])
        ...
        assert tk.popups("Error") == []
        assert tk.element("Empresa eInforma", "-LISTBOX-")["items"] == ["A", "B"]
"""

import json
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import zlib

import pytest

_ROOT = pathlib.Path(__file__).resolve().parent.parent
_PYTREE = pathlib.Path(os.environ.get("BRENK_PYTREE", _ROOT / "build" / "python")).resolve()
# The driver module is built beside the package tree, not inside it.
TESTING = _PYTREE.parent / "testing"
if str(TESTING) not in sys.path:
    sys.path.insert(0, str(TESTING))

import tkdriver  # noqa: E402


def _walk(rows):
    for row in rows:
        for element in row:
            yield element
            yield from _walk(element.get("rows", []))


class Driver:
    """Script and journal of the toolkit driver."""

    module = tkdriver
    DriverError = tkdriver.DriverError

    def script(self, steps):
        """Append steps (dicts) to the script, consumed in order."""
        tkdriver.script(json.dumps(list(steps), default=str))  # paths as text

    def steps_left(self):
        return tkdriver.steps_left()

    def assert_done(self):
        assert tkdriver.steps_left() == 0, f"{tkdriver.steps_left()} script steps were not used"

    def journal(self, kind=None):
        entries = json.loads(tkdriver.journal())
        return [e for e in entries if kind is None or e["kind"] == kind]

    def windows(self, title=None):
        return [e for e in self.journal("window") if title is None or e["title"] == title]

    def window(self, title):
        """The latest journalled window with this title."""
        found = self.windows(title)
        assert found, f"no window titled {title!r} was made; made: {[w['title'] for w in self.windows()]}"
        return found[-1]

    def elements(self, title):
        """Every element of the latest window with this title, in layout order."""
        return list(_walk(self.window(title)["rows"]))

    def element(self, title, key):
        for element in self.elements(title):
            if element["key"] == key:
                return element
        raise AssertionError(f"window {title!r} has no element keyed {key!r}")

    def popups(self, title=None):
        return [e for e in self.journal("popup") if title is None or e["title"] == title]

    def balloons(self):
        return self.journal("balloon")

    def browsers(self):
        """The addresses opened in the browser, in order."""
        return [e["url"] for e in self.journal("browser")]

    def themes(self):
        return [e["name"] for e in self.journal("theme")]

    def reads(self, title=None):
        return [e for e in self.journal("read") if title is None or e["window"] == title]

    def updates(self, key=None, title=None):
        return [e for e in self.journal("update")
                if (key is None or e["key"] == key) and (title is None or e["window"] == title)]

    def snapshot(self, title, path):
        tkdriver.snapshot(title, str(path))

    @staticmethod
    def picture(path):
        """(width, height, pixel(x, y) -> "#rrggbb") of a PNG the toolkit saved."""
        return read_png(path)


def read_png(path):
    """Decode an 8-bit, non-interlaced RGB or RGBA PNG (what Qt writes)."""
    data = pathlib.Path(path).read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is no PNG"
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0, "unsupported PNG"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    bpp = 3 if colour == 2 else 4
    raw, stride = zlib.decompress(idat), width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line

    def pixel(x, y):
        r, g, b = rows[y][x * bpp:x * bpp + 3]
        return f"#{r:02x}{g:02x}{b:02x}"

    return width, height, pixel


@pytest.fixture(autouse=True)
def _toolkit_driven():
    """No test waits for a person: driven mode, empty journal and script."""
    tkdriver.drive(True)
    tkdriver.reset()
    yield
    tkdriver.reset()


@pytest.fixture
def tk():
    return Driver()


@pytest.fixture
def xserver():
    """A real X server (Xvfb) for the length of a test: its display name."""
    if not shutil.which("Xvfb"):
        pytest.skip("Xvfb is not installed")
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                               "-nolisten", "tcp"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    os.close(write_end)
    try:
        with os.fdopen(read_end) as numbers:
            display = numbers.readline().strip()
        assert display, "Xvfb gave no display number"
        yield ":" + display
    finally:
        server.terminate()
        server.wait(timeout=10)
