"""The candidate choice window, driven through the toolkit's driver."""

import webbrowser

import pytest

from api_bs4 import firmscout
from firmscout_pages import anchor, record_page, search_page

TITLE = "Empresa eInforma"
B = "{base}"
ERROR = "Solo se permite elegir un Registro por telefono"


@pytest.fixture
def vemro(directory):
    """A search for "vemro" with four qualifying names (two of them equal)
    and one that does not qualify, and a record page for each address."""
    directory.route("/Actividad/VEMRO/", search_page(
        anchor("Vemro Tecnologia SL", B + "/e/1"),
        anchor("OTRA SA", B + "/e/9"),
        anchor("Vemro", B + "/e/2"),
        anchor("VEMRO SA", B + "/e/4"),
        anchor("VEMRO", B + "/e/3"),
    ))
    for n in "12349":
        directory.route(f"/e/{n}", record_page([("CIF", "B" + n)]))
    return directory


def test_window_rows_keys_and_sizes(vemro, tk):
    tk.script([{"window": TITLE, "close": True}])
    assert firmscout.firmscout("vemro") == {}
    tk.assert_done()
    (window,) = tk.windows(TITLE)
    assert window["options"] == {"finalize": True, "keep_on_top": True}
    listbox, column = window["rows"][0]
    assert (listbox["kind"], listbox["key"]) == ("Listbox", "-LISTBOX-")
    assert listbox["items"] == ["VEMRO TECNOLOGIA SL", "VEMRO", "VEMRO SA", "VEMRO"]
    # The longest name has 19 characters; four names.
    assert listbox["options"] == {"key": "-LISTBOX-", "size": [29, 7], "font": "Mambo 10",
                                  "select_mode": "multiple"}
    (button,) = column["rows"][0]
    assert (button["kind"], button["text"], button["options"]) == (
        "Button", "Abrir web informacion", {"key": "verwer", "size": [10, 3]})
    (exportar,) = window["rows"][1]
    assert (exportar["kind"], exportar["text"], exportar["options"]) == (
        "Button", "USAR DATOS EINFORMA", {"key": "-exportar-", "font": "Mambo 10", "expand_x": True})
    (status,) = window["rows"][2]
    assert (status["kind"], status["text"], status["options"]) == (
        "StatusBar", "", {"key": "-STATUS-", "size": [30, 1]})
    assert len(window["rows"]) == 3
    # Closing the window asks for no record page.
    assert vemro.requests() == ["/Actividad/VEMRO/"]


def test_list_box_size_from_the_longest_name(directory, tk):
    ten, twenty_five = "VEMRO " + "A" * 4, "VEMRO " + "Ñ" * 19  # characters, not bytes
    directory.route("/Actividad/VEMRO/", search_page(anchor(ten, B + "/e/1"), anchor(twenty_five, B + "/e/2")))
    tk.script([{"window": TITLE, "close": True}])
    firmscout.firmscout("vemro")
    assert tk.element(TITLE, "-LISTBOX-")["options"]["size"] == [35, 5]


class Recorder(webbrowser.BaseBrowser):
    """A browser registered with the host's webbrowser: what reaches it."""

    def __init__(self):
        super().__init__("recorder")
        self.opened = []

    def open(self, url, new=0, autoraise=True):
        self.opened.append((url, new, autoraise))
        return True


def test_verwer_opens_each_selected_name_and_keeps_the_window(vemro, tk, browser):
    recorder = Recorder()
    webbrowser.register("recorder", None, recorder, preferred=True)
    tk.script([
        {"window": TITLE, "press": "verwer"},  # nothing selected: nothing opens
        {"window": TITLE, "select": {"-LISTBOX-": ["VEMRO TECNOLOGIA SL", "VEMRO SA", "VEMRO"]},
         "press": "verwer"},
        {"window": TITLE, "close": True},
    ])
    assert firmscout.firmscout("vemro") == {}
    tk.assert_done()
    base = vemro.base
    # Each in a new tab (2), raised to the front.
    assert recorder.opened == [(base + "/e/1", 2, True), (base + "/e/2", 2, True), (base + "/e/4", 2, True)]
    assert tk.browsers() == [url for url, _, _ in recorder.opened]
    # The window stayed open through both presses and closed only at the end.
    assert [r["event"] for r in tk.reads(TITLE)] == ["verwer", "verwer", None]


def test_exportar_wants_exactly_one_name(vemro, tk):
    tk.script([
        {"window": TITLE, "press": "-exportar-"},  # nothing selected: the press is passed over
        {"window": TITLE, "select": {"-LISTBOX-": ["VEMRO TECNOLOGIA SL", "VEMRO SA"]}, "press": "-exportar-"},
        {"popup": ERROR, "press": "Error"},
        # Of the two equal names the first one's address is taken.
        {"window": TITLE, "select": {"-LISTBOX-": ["VEMRO"]}, "press": "-exportar-"},
    ])
    record = firmscout.firmscout("vemro")
    tk.assert_done()
    assert record["webeinform"] == vemro.base + "/e/2"
    assert record["Cif"] == "B2"
    (popup,) = tk.popups()
    assert (popup["function"], popup["texts"]) == ("popup_error", [ERROR])
    assert popup["options"] == {"keep_on_top": True, "auto_close_duration": 2}
    assert [e["kind"] for e in tk.journal() if e.get("window") == TITLE or e.get("title") == TITLE][-1] == "close"
    assert vemro.requests() == ["/Actividad/VEMRO/", "/e/2"]


def test_one_qualifying_candidate_shows_no_window(directory, tk):
    directory.route("/Actividad/VEMRO-TECNOLOGIA/", search_page(
        anchor("VEMRO TECNOLOGIA SL", B + "/e/1"), anchor("VEMRO SOLUCIONES", B + "/e/2")))
    directory.route("/e/1", record_page([("CIF", "B1")]))
    assert firmscout.firmscout("Vemro TECNOLOGIA")["Cif"] == "B1"
    assert tk.windows() == [] and tk.popups() == []
