"""The first-run guidance and the help actions: pages in the browser, in
their modes and order, and the pop-ups between them."""

import pytest

from conf_helpers import (API_VIDEO, APP_STORE, GUIDE, INSTALLER, MAIN, MARKETPLACE, PHONE_VIDEO, PUBLISHER, config,
                      read_ini, write_options)

WARNING = "warning"
INFORMATION = "information"


def timeline(tk, icons):
    """Pop-ups (title, lines, icon) and pages (address, journalled mode) in order."""
    out = []
    for entry in tk.journal():
        if entry["kind"] == "popup":
            out.append(("popup", entry["title"], tuple(entry["texts"]), icons[entry["options"]["icon"]]))
        elif entry["kind"] == "browser":
            out.append(("page", entry["url"]))
    return out


@pytest.fixture
def icons(tk):
    return {tk.module.SYSTEM_TRAY_MESSAGE_ICON_WARNING: WARNING,
            tk.module.SYSTEM_TRAY_MESSAGE_ICON_INFORMATION: INFORMATION}


def open_main_window(conf_module, tk, steps, **changes):
    config(**changes)
    c = conf_module.conf()
    c.apiteam = None
    tk.script(steps + [{"window": MAIN, "press": "Quit"}])
    c.inicioconfig()
    return c


def test_first_run_guidance_before_the_window(conf_module, tk, browser, icons):
    config(windows={"tema": None})  # something to add: a first run
    c = conf_module.conf()
    assert c.lnuevo is True
    c.apiteam = None
    tk.script([{"window": MAIN, "press": "Quit"}])
    c.inicioconfig()
    assert timeline(tk, icons) == [
        ("page", GUIDE),
        ("popup", "Proceso API", ("Obtenga Client_id API Teamleader", "Obtenga Password_id API Teamleader"), WARNING),
        ("page", MARKETPLACE),
        ("page", API_VIDEO),
        ("popup", "Proceso remotePhone", ("Ejecute vuzaduzode.msi para unir Terminal Android con Windows",
                                          "Instale en su terminal Android remotePhone"), WARNING),
        ("page", APP_STORE),
        ("page", PHONE_VIDEO),
        ("page", INSTALLER),
    ]
    assert browser.calls() == [(GUIDE, "new-tab"), (MARKETPLACE, "new-window"), (API_VIDEO, "new-window"),
                               (APP_STORE, "new-tab"), (PHONE_VIDEO, "new-tab"), (INSTALLER, "new-tab")]
    popups = tk.popups()
    assert all(p["options"]["keep_on_top"] and p["duration"] == 2 for p in popups)
    assert [e["kind"] for e in tk.journal() if e["kind"] in ("browser", "window")][-1] == "window"
    # Every opening repeats it while the holder stays new.
    tk.script([{"window": MAIN, "press": "Quit"}])
    c.inicioconfig()
    assert len(browser.calls()) == 12


@pytest.mark.parametrize("step, expected, modes", [
    ({"press": "-proceso-"}, [("page", MARKETPLACE), ("page", API_VIDEO)], ["new-window", "new-window"]),
    ({"press": "-win-"},
     [("popup", "Proceso Descarga", ("Proceso Descarga", "Ejecute vuzaduzode.msi para unir Terminal Android con "
                                                         "Windows"), INFORMATION),
      ("page", INSTALLER)], ["new-tab"]),
    ({"press": "-remote-"},
     [("popup", "Enlace Google Play ", ("Enlace Google Play ", "Instalación necesarias en Terminal Android."),
       INFORMATION),
      ("page", PHONE_VIDEO), ("page", APP_STORE)],  # the video first, unlike the guidance
     ["new-tab", "new-tab"]),
    ({"menu": "About..."}, [("page", PUBLISHER)], ["new-tab"]),
], ids=["proceso", "win", "remote", "about"])
def test_help_actions(conf_module, tk, browser, icons, step, expected, modes):
    open_main_window(conf_module, tk, [dict(window=MAIN, **step)])
    assert timeline(tk, icons) == expected
    assert [mode for _, mode in browser.calls()] == modes
    for popup in tk.popups():  # no title of their own: the first line names them
        assert "title" not in popup["options"] and popup["duration"] == 2


def test_empty_address_skips_its_page_with_a_console_line(conf_module, tk, browser, capsys):
    write_options("ajustes.ini", {"conf": {"servidor_marketplace": "", "video_api": ""}})
    open_main_window(conf_module, tk, [{"window": MAIN, "press": "-proceso-"}, {"window": MAIN, "press": "-win-"}])
    assert browser.calls() == [(INSTALLER, "new-tab")]
    out = capsys.readouterr().out
    assert "servidor_marketplace" in out and "video_api" in out


def test_default_addresses(conf_module, tk, browser):
    write_options("ajustes.ini", {"firmscout": read_ini("ajustes.ini")["firmscout"]}, replace=True)
    open_main_window(conf_module, tk, [{"window": MAIN, "press": "-proceso-"}, {"window": MAIN, "press": "-remote-"}])
    assert read_ini("ajustes.ini")["conf"] == {
        "guia": "",
        "servidor_marketplace": "https://marketplace.teamleader.eu",
        "video_api": "",
        "video_remotephone": "",
        "google_play": "https://play.google.com/store/apps/details?id=justPhone.remotePhoneTrial",
        "servidor_instalador": "",
        "web_editor": "",
    }
    assert [url for url, _ in browser.calls()] == [
        "https://marketplace.teamleader.eu/es/es/construir/integraciones",
        "https://play.google.com/store/apps/details?id=justPhone.remotePhoneTrial"]


def test_a_page_the_browser_cannot_open_is_passed_over(conf_module, tk, monkeypatch):
    monkeypatch.setenv("PATH", "/nonexistent")  # no browser at all
    open_main_window(conf_module, tk, [{"window": MAIN, "press": "-remote-"}])
    assert [e["url"] for e in tk.journal("browser")] == [PHONE_VIDEO, APP_STORE]
