"""The settings holder over config.ini: construction, the conversions, the
interface language and the CRM addresses."""

import builtins
import gettext
import os
import sys

import pytest

from conf_helpers import MAIN, config, read_ini


def language():
    """The language of the installed translation ("" for none)."""
    translate = getattr(builtins, "_", None)
    owner = getattr(translate, "__self__", None)
    if isinstance(owner, gettext.GNUTranslations):
        return owner.info()["language"]
    return "null" if isinstance(owner, gettext.NullTranslations) else ""


def test_first_run_creates_the_file_and_opens_the_window_after_the_guidance(conf_module, tk, capsys):
    tk.script([{"window": MAIN, "close": True}])
    c = conf_module.conf()
    assert c.lnuevo is True
    assert c.apiteam is None
    assert read_ini() == {
        "api": {"client_id": "", "client_secret": "", "camposlibres": ""},
        "windows": {"idioma": "es", "autocierre_tiempo": "60", "tema": "DarkBlue16", "appandroid": "1"},
    }
    # The guidance's pop-ups come before the window.
    kinds = [e["kind"] for e in tk.journal() if e["kind"] in ("popup", "window")]
    assert kinds == ["popup", "popup", "window"]
    assert c.ficheroini == "config.ini"
    assert c.modelo == [{"api": {"client_id": "", "client_secret": "", "camposlibres": ""}},
                        {"windows": {"idioma": "es", "autocierre_tiempo": "60", "tema": "DarkBlue16",
                                     "appandroid": "1"}}]
    tk.assert_done()


def test_file_made_by_the_crm_link_is_completed_and_its_secret_kept(conf_module, tk):
    from api_teamleader import crmgate
    with open("config.ini", "w", encoding="utf-8") as out:
        out.write("[api]\nclient_id = cid\nclient_secret = csecret\n")
    crmgate.conf()  # the CRM link's holder writes the file first
    c = conf_module.conf()
    assert c.lnuevo is True
    stored = read_ini()
    assert list(stored) == ["api", "windows"]
    assert list(stored["api"]) == ["client_id", "client_secret", "camposlibres"]
    assert stored["api"]["client_secret"].startswith("sbx")  # protected at rest
    assert c.cvariables["client_secret"] == "csecret"
    assert tk.windows() == [] and not hasattr(c, "apiteam")


def test_complete_file_opens_no_window_and_leaves_apiteam_unset(conf_module, tk):
    config()
    c = conf_module.conf()
    assert c.lnuevo is False
    assert not hasattr(c, "apiteam")
    assert tk.windows() == []
    assert list(c.cvariables.items()) == [
        ("client_id", "cid"), ("client_secret", "csecret"), ("camposlibres", ""), ("idioma", "es"),
        ("autocierre_tiempo", 60), ("tema", "DarkBlue16"), ("appandroid", True), ("autocierre", True),
        ("REDIRECT_URI", "http://127.0.0.1:5000/callback"),
        ("authorization_base_url", "http://127.0.0.1:9/oauth2/authorize"),
        ("token_url", "http://127.0.0.1:9/oauth2/access_token"),
        ("urlapi", "http://127.0.0.1:9/api"),
    ]
    assert c.lcorrectoini is True


def test_crm_addresses_are_the_crm_links_own(conf_module, crm):
    from api_teamleader import crmgate
    config()
    ours, theirs = conf_module.conf().cvariables, crmgate.conf().cvariables
    for key in ("authorization_base_url", "token_url", "urlapi"):
        assert ours[key] == theirs[key]
    assert ours["urlapi"] == crm.url


def test_unreadable_crm_settings_are_said_and_the_holder_still_made(conf_module, capsys):
    config()
    with open("ajustes.ini", "w", encoding="utf-8") as out:
        out.write("servidor_web = sin sección\n")
    c = conf_module.conf()
    assert c.lcorrectoini is False
    assert "REDIRECT_URI" not in c.cvariables
    assert "ajustes.ini" in capsys.readouterr().out


@pytest.mark.parametrize("stored, installed, said", [
    ("es", "es", False),
    ("ES", "es", False),      # folded to lower case
    ("fr", "fr", False),
    ("xx", "en", True),       # no such catalogue: the failure is said, English installed
    ("", "en", True),
])
def test_stored_language(conf_module, capsys, stored, installed, said):
    config(windows={"idioma": stored})
    conf_module.conf()
    assert language() == installed
    assert ("No translation file found" in capsys.readouterr().out) == said


def test_without_any_catalogue_the_spanish_texts_stay(conf_module, tk, tmp_path, monkeypatch, capsys):
    monkeypatch.setattr(sys, "_MEIPASS", str(tmp_path / "bundle"), raising=False)  # a bundle without catalogues
    config(windows={"idioma": "de"})
    c = conf_module.conf()
    assert language() == "null"
    assert capsys.readouterr().out.count("No translation file found") == 2  # "de", then "en"
    tk.script([{"window": MAIN, "close": True}])
    c.apiteam = None
    c.inicioconfig()
    assert tk.window(MAIN)["title"] == MAIN


def test_idioma_failure_keeps_the_language_in_place(conf_module, capsys):
    conf_module.idioma("de")
    conf_module.idioma("zz")
    assert language() == "de"
    assert "'zz'" in capsys.readouterr().out


@pytest.mark.parametrize("environment, expected", [
    ({"LANG": "es_ES.UTF-8"}, "es"),
    ({"LANG": "de"}, "de"),
    ({"LANG": "C.UTF-8"}, "en"),          # not two letters
    ({"LANG": ""}, "en"),
    ({"LC_ALL": "fr_FR.UTF-8"}, "fr"),    # LANG not set: the default locale
    ({}, "en"),                           # no locale at all
])
def test_default_language(conf_module, monkeypatch, environment, expected):
    for name in ("LANG", "LC_ALL", "LC_CTYPE", "LANGUAGE"):
        monkeypatch.delenv(name, raising=False)
    for name, value in environment.items():
        monkeypatch.setenv(name, value)
    config(windows={"idioma": None})
    c = conf_module.conf()
    assert c.modelo[1]["windows"]["idioma"] == expected
    assert read_ini()["windows"]["idioma"] == expected


@pytest.mark.parametrize("stored, minutes, autocierre", [("0", 0, False), ("10", 100, True), ("60", 600, True),
                                                         ("6", 60, True)])
def test_autocierre_tiempo(conf_module, stored, minutes, autocierre):
    config(windows={"autocierre_tiempo": stored})
    c = conf_module.conf()
    assert (c.cvariables["autocierre_tiempo"], c.cvariables["autocierre"]) == (minutes, autocierre)


def test_autocierre_tiempo_not_a_number_reaches_the_caller(conf_module):
    config(windows={"autocierre_tiempo": "diez"})
    with pytest.raises(ValueError):
        conf_module.conf()


@pytest.mark.parametrize("stored, on", [("Si", True), ("SI", True), ("si", True), ("No", False), ("1", False),
                                        ("", False)])
def test_appandroid_and_the_app(conf_module, stored, on):
    config(windows={"appandroid": stored})
    c = conf_module.conf()
    app = object()
    c.app = app
    c.actualizar_variables()
    assert c.cvariables["appandroid"] is on
    assert c.app is (app if on else None)


@pytest.mark.parametrize("option", ["client_id", "client_secret"])
def test_a_credential_of_blanks_opens_the_window(conf_module, tk, option):
    config(api={option: "   "})
    tk.script([{"window": MAIN, "close": True}])
    c = conf_module.conf()
    assert c.apiteam is None
    tk.assert_done()


def test_clear_secret_of_an_earlier_run_is_read_unchanged(conf_module, tk):
    config(api={"client_secret": "s3cr%%et"})  # as an earlier run wrote "s3cr%et" in clear
    c = conf_module.conf()
    assert c.cvariables["client_secret"] == "s3cr%et"
    assert read_ini()["api"]["client_secret"].startswith("sbx")
    c.apiteam = None
    tk.script([{"window": MAIN, "press": "Quit"}])
    c.inicioconfig()
    assert tk.element(MAIN, "client_secret")["text"] == "s3cr%et"


def test_foldimg_and_the_resources_beside_the_module(conf_module, tmp_path, monkeypatch):
    here = os.path.dirname(os.path.abspath(conf_module.__file__))
    assert conf_module.foldimg("img") == os.path.join(here, "img")
    assert conf_module.foldimg("") == here
    for code in ("es", "ca", "gl", "eu", "en", "fr", "de", "nl", "it", "pt", "no"):
        with open(os.path.join(here, "img", code + ".png"), "rb") as image:
            assert image.read(8) == b"\x89PNG\r\n\x1a\n"
        assert os.path.isfile(os.path.join(here, "locale", code, "LC_MESSAGES", code + ".mo"))
    with open(os.path.join(here, "img", "hola.ico"), "rb") as icon:
        assert icon.read(4) == b"\x00\x00\x01\x00"
    monkeypatch.setattr(sys, "_MEIPASS", str(tmp_path), raising=False)
    assert conf_module.foldimg("locale") == str(tmp_path / "locale")
