"""The theme window and the support shortcut."""

import os

import pytest

from conf_helpers import PUBLISHER, THEME, config, read_ini


@pytest.fixture
def holder(conf_module):
    config(windows={"tema": "DarkBlue16"})
    return conf_module.conf()


def click(name):
    return {"window": THEME, "select": {"-LIST-": [name]}}


def test_window_rows(holder, tk):
    tk.script([{"window": THEME, "press": "-S-"}])
    holder.tema()
    window = tk.window(THEME)
    assert window["options"] == {"icon": tk.module.ICON_BUY_ME_A_COFFEE, "keep_on_top": True}
    assert [[(e["kind"], e["key"], e["text"]) for e in row] for row in window["rows"]] == [
        [("Text", "", "Lista Aspecto disponible")], [("Text", "", "Seleccione para ventana Ejemplo")],
        [("Listbox", "-LIST-", "")], [("Button", "-ok-", "OK"), ("Button", "-S-", "Salir")]]
    listbox = window["rows"][2][0]
    assert listbox["items"] == tk.module.theme_list()
    assert (listbox["options"]["size"], listbox["options"]["enable_events"]) == ([20, 12], True)


def test_each_click_previews_its_theme(holder, tk):
    tk.script([click("LightSky"), click("DarkPlum"), click("HighContrast"), {"window": THEME, "press": "-S-"}])
    assert holder.tema() == "HighContrast"
    previews = tk.popups()
    assert [(p["texts"], p["theme"], p["auto_close"]) for p in previews] == [
        (["Este tema es  LightSky"], "LightSky", True), (["Este tema es  DarkPlum"], "DarkPlum", True),
        (["Este tema es  HighContrast"], "HighContrast", True)]
    assert tk.module.theme() == "HighContrast"  # Salir keeps the last preview in force
    assert read_ini()["windows"]["tema"] == "DarkBlue16"


def test_ok_with_a_new_theme_saves_it(holder, tk):
    before = read_ini()
    tk.script([click("LightMint"), {"window": THEME, "press": "-ok-"}])
    assert holder.tema() == "LightMint"
    after = read_ini()
    assert after["windows"].pop("tema") == "LightMint"
    before["windows"].pop("tema")
    assert after == before
    assert tk.module.theme() == "LightMint"


def test_ok_with_the_held_theme_writes_nothing(holder, tk):
    before = os.stat("config.ini")
    tk.script([click("DarkBlue16"), {"window": THEME, "press": "-ok-"}])
    assert holder.tema() == "DarkBlue16"
    after = os.stat("config.ini")
    assert (after.st_ino, after.st_mtime_ns) == (before.st_ino, before.st_mtime_ns)


def test_a_failed_write_reaches_the_caller(holder, tk):
    holder.ficheroini = os.path.join("no-such-folder", "config.ini")
    tk.script([click("LightMint"), {"window": THEME, "press": "-ok-"}])
    with pytest.raises(FileNotFoundError):
        holder.tema()
    assert holder.configparser.get("windows", "tema") == "LightMint"  # set, but not in the file


@pytest.mark.parametrize("ending", [{"press": "-ok-"}, {"press": "-S-"}, {"close": True}],
                         ids=["ok", "salir", "title-bar"])
def test_without_a_selection_the_held_theme_is_returned(holder, tk, ending):
    before = open("config.ini", encoding="utf-8").read()
    holder.cvariables["tema"] = "LightSand"
    tk.script([dict(window=THEME, **ending)])
    assert holder.tema() == "LightSand"
    assert open("config.ini", encoding="utf-8").read() == before


def test_acercade_opens_the_publisher_then_shows_the_support_number(conf_module, tk, browser):
    conf_module.Acercade()
    assert browser.calls() == [(PUBLISHER, "new-tab")]
    assert [e["kind"] for e in tk.journal() if e["kind"] in ("browser", "popup")] == ["browser", "popup"]
    [popup] = tk.popups()
    assert (popup["function"], popup["texts"], popup["options"]) == (
        "popup", ["Necesita soporte Telefono +34 91 72 04 853"], {"keep_on_top": True})
