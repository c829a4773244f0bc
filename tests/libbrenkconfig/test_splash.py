"""The start-up splash window and the download progress tracker."""

import pytest

from mislibrerias import libbrenkconfig
from tkfixtures import Driver, _toolkit_driven  # noqa: F401

BAR = "-PROGRESS_BAR-"


@pytest.fixture
def tk():
    return Driver()


class Bar:
    """A stand-in for a splash: anything with suma(number)."""

    def __init__(self):
        self.values = []

    def suma(self, nactu):
        self.values.append(nactu)


def test_splash_layout_and_options(tk):
    s = libbrenkconfig.splash("conmutel ñandú")
    window = tk.window("Window Title")
    assert window["options"] == {"margins": [30, 40], "no_titlebar": True, "keep_on_top": True}
    rows = window["rows"]
    assert len(rows) == 7
    title = rows[0][0]
    assert (title["kind"], title["text"]) == ("Text", "CONMUTEL ÑANDÚ")
    assert title["options"] == {"justification": "center", "text_color": "white", "background_color": "#272727",
                                "font": "Calibri 20", "pad": [20, 20, 20, 20], "auto_size_text": True,
                                "expand_x": True}
    assert rows[1][0]["kind"] == "HorizontalSeparator"
    left, right = rows[2]
    assert [left["kind"], right["kind"]] == ["Column", "Column"]
    assert left["rows"][0][0]["text"] == "Cargando..."
    assert left["rows"][0][0]["options"] == {"text_color": "white", "font": "Calibri 11"}
    assert right["rows"][0][0]["text"] == "Dario Ferrel Quintan"
    assert right["rows"][0][0]["options"] == {"text_color": "white", "font": "Calibri 11", "size": [35, 1],
                                              "justification": "right"}
    bar = rows[3][0]
    assert (bar["kind"], bar["key"]) == ("ProgressBar", BAR)
    assert bar["options"] == {"max_value": 100, "orientation": "h", "size": [35, 20], "border_width": 4,
                              "key": BAR}
    notices = [row[0] for row in rows[4:]]
    assert all(n["kind"] == "Text" and n["text"].strip() for n in notices)
    assert all(n["options"] == {"text_color": "white", "background_color": "#272727", "font": "Calibri 6"}
               for n in notices)
    # The last two rows are one sentence over two lines.
    assert notices[1]["text"].endswith(" ") and notices[2]["text"].endswith(".")
    # Shown with one read of time-out 0, and nothing else read.
    assert [(r["timeout"], r["type"]) for r in tk.reads("Window Title")] == [(0, "timeout")]
    assert s.window.title == "Window Title"
    s.close()


def test_suma_moves_the_bar_and_close_closes(tk, tmp_path):
    s = libbrenkconfig.splash("app")
    for value in (10, 20, 45):
        assert s.suma(value) is None
    tk.snapshot("Window Title", tmp_path / "splash.png")
    assert [u["changes"] for u in tk.updates(BAR)] == [{"value": 10}, {"value": 20}, {"value": 45}]
    # The window attribute reads like any toolkit window: the bar value shows.
    event, values = s.window.read(timeout=0)
    assert values[BAR] == 45
    with pytest.raises(tk.DriverError, match='"Window Title" espera un evento'):
        s.window.read()
    tk.picture(tmp_path / "splash.png")  # the bar was drawn on screen
    assert s.close() is None
    assert s.window.is_closed()
    assert tk.journal()[-1] == {"kind": "close", "window": "Window Title"}


def blocks(n, size=100):
    return [bytes([i]) * size for i in range(n)]


@pytest.mark.parametrize("total, sent, shown", [
    (1000, blocks(10), [46, 47, 48, 49, 50, 51, 52, 53, 54, 55]),
    (400, [b"x" * 100], [47]),             # 2.5 goes to 2
    (400, [b"x" * 200], [50]),
    (400, [b"x" * 300], [53]),             # 7.5 goes to 8
    (400, [b"x" * 200, b"x" * 100], [50, 53]),
    (100, [b"x" * 100, b"x" * 100], [55, 65]),  # past the expected size, past 55
])
def test_tracker_moves_the_bar_by_tenths(tmp_path, total, sent, shown):
    bar = Bar()
    target = tmp_path / "nuevo.exe"
    t = libbrenkconfig.FtpUploadTracker(total, str(target), bar)
    for block in sent:
        assert t.handle(block) is None
    assert bar.values == shown
    assert t.sizeWritten == sum(map(len, sent))
    t.close()
    assert target.read_bytes() == b"".join(sent)


def test_tracker_drives_a_real_splash(tk, tmp_path):
    s = libbrenkconfig.splash("app")
    t = libbrenkconfig.FtpUploadTracker(8192 * 2, str(tmp_path / "f"), s)
    t.handle(b"a" * 8192)
    t.handle(b"b" * 8192)
    t.close()
    assert [u["changes"]["value"] for u in tk.updates(BAR)] == [50, 55]
    s.close()


@pytest.mark.parametrize("total", [0, 300])
def test_tracker_without_splash_writes_and_counts_only(tmp_path, total):
    target = tmp_path / "f"
    t = libbrenkconfig.FtpUploadTracker(total, str(target), None)
    t.handle(b"abc")
    t.handle(b"de")
    assert (t.sizeWritten, t.totalSize, t.objsplash) == (5, total, None)
    t.close()
    assert target.read_bytes() == b"abcde"


def test_counts_start_at_zero_for_each_tracker(tmp_path):
    assert (libbrenkconfig.FtpUploadTracker.totalSize, libbrenkconfig.FtpUploadTracker.sizeWritten) == (0, 0)
    first = libbrenkconfig.FtpUploadTracker(10, str(tmp_path / "a"), None)
    first.handle(b"12345")
    first.close()
    second = libbrenkconfig.FtpUploadTracker(10, str(tmp_path / "b"), Bar())
    assert second.sizeWritten == 0
    assert libbrenkconfig.FtpUploadTracker.sizeWritten == 0
    second.close()


def test_no_block_no_bar_and_an_empty_file(tmp_path):
    (tmp_path / "f").write_bytes(b"old contents")
    bar = Bar()
    t = libbrenkconfig.FtpUploadTracker(10, str(tmp_path / "f"), bar)
    t.close()
    assert bar.values == [] and (tmp_path / "f").read_bytes() == b""


def test_tracker_failures_reach_the_caller(tmp_path):
    with pytest.raises(FileNotFoundError):
        libbrenkconfig.FtpUploadTracker(10, str(tmp_path / "no" / "such" / "f"), None)
    bar = Bar()
    t = libbrenkconfig.FtpUploadTracker(0, str(tmp_path / "f"), bar)
    with pytest.raises(ZeroDivisionError):
        t.handle(b"abc")
    # Written and counted, but no bar moved; the file is still open.
    assert t.sizeWritten == 3 and bar.values == []
    assert not t.file.closed
    t.close()
    assert t.file.closed and (tmp_path / "f").read_bytes() == b"abc"
