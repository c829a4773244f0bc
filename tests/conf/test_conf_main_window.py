"""The main configuration window: its preparation, its rows, its events and
the save on "Ok"."""

import ast

import pytest

from conf_helpers import MAIN, MAPPING, config, read_ini, write_options

ENGLISH = "Conmutel TEAMLeader Settings"
GERMAN = "Conmutel TEAMLeader – Einstellungen"


def opened(conf_module, apiteam=None):
    """A holder over a complete config.ini, with `apiteam` set."""
    c = conf_module.conf()
    c.apiteam = apiteam
    return c


def picture(tk, title, key):
    return tk.element(title, key)["options"]["image_data"]


def test_rows_keys_texts_and_options(conf_module, tk):
    config(windows={"autocierre_tiempo": "4"})
    c = opened(conf_module)
    tk.script([{"window": MAIN, "press": "Quit"}])
    c.inicioconfig()
    window = tk.window(MAIN)
    assert window["options"] == {"finalize": True, "keep_on_top": True, "icon": conf_module.foldimg("img/hola.ico"),
                                 "auto_size_text": True, "auto_size_buttons": True}
    rows = window["rows"]
    assert len(rows) == 14
    assert [(e["kind"], e["text"]) for e in rows[0]] == [("Text", ">> CAMBIAR IDIOMA / CHANGE LANGUAGE <<")]
    assert [e["key"] or e["kind"] for e in rows[1]] == [
        "es-I-", "ca-I-", "gl-I-", "eu-I-", "VerticalSeparator", "en-I-", "fr-I-", "de-I-", "nl-I-", "it-I-",
        "pt-I-", "no-I-"]
    assert rows[1][0]["options"] == {"image_filename": conf_module.foldimg("img/es.png"), "border_width": 0,
                                     "size": [1, 1], "key": "es-I-"}
    assert rows[3][0]["items"] == ["&Ayuda::---", "&Ayuda::About..."]
    assert rows[3][0]["options"] == {"tearoff": True, "key": "-MENUBAR-"}
    assert [(e["key"], e["text"]) for e in rows[4]] == [
        ("", "APi/APP Procesos: "), ("-proceso-", "Obtener APi TeamLeader"), ("-win-", "App enlace Window "),
        ("-remote-", "App enlace Android")]
    frame = rows[6][0]
    assert (frame["kind"], frame["text"]) == ("Frame", "Introduzca los datos del API")
    assert [[(e["kind"], e["key"], e["text"]) for e in row] for row in frame["rows"]] == [
        [("Text", "", "Client_id API Teamleader:       "), ("Input", "client_id", "cid")],
        [("Text", "", "Client_secret API Teamleader: "), ("Input", "client_secret", "csecret")]]
    assert frame["rows"][1][1]["options"]["password_char"]
    slider_frame = rows[8][0]["rows"][0][0]
    assert slider_frame["text"] == "AutoCierre (Minutos):"
    assert slider_frame["rows"][0][0]["options"] == {
        "range": [0, 10], "resolution": 1, "tick_interval": 1, "disable_number_display": False, "key": "-tiempo-",
        "default_value": "4", "size": [40, 20], "orientation": "horizontal", "font": "Helvetica 10"}
    texts, toggle = rows[8][1]["rows"][:2], rows[8][1]["rows"][2][0]
    assert [(r[0]["text"], r[0]["key"]) for r in texts] == [("¿Usar APP Android?", "6"), ("Remote Call ", "6")]
    background = tk.module.theme_background_color()
    assert toggle["options"]["button_color"] == f"{background},{background}"
    assert (toggle["key"], toggle["text"], toggle["options"]["border_width"]) == ("-ANDROID-", "", 0)
    multiline = rows[10][0]["rows"][0][0]
    assert (rows[10][0]["text"], multiline["key"], multiline["options"]["size"]) == (
        "Campos libre asignados:", "-RES-", [72, 5])
    assert [(e["key"], e["text"]) for e in rows[11]] == [("-CAMPOS-", "Vincular nuevos campos")]
    assert [(e["kind"], e["key"], e["text"]) for e in rows[13]] == [
        ("Button", "", "Ok"), ("Text", "", " " * 20), ("Button", "Quit", "Cerrar")]
    assert rows[13][0]["options"]["font"] == "Mambo 20"


def test_preparation_lists_the_crm_fields_and_the_valid_stored_mappings(conf_module, tk, gate, crm):
    crm.custom_fields.append({"id": "cf-sector-2", "type": "multi_line", "label": "Sector", "context": "company"})
    stored = ' "cf-sector-2|multi_line|Provincia" ,  "cf-sector-2|multi_line|CIF" ,  "cf-gone|x|Provincia" , ' \
             ' "cf-zona|single_line|Web" ,  "cf-cnae|single_line|Razón Social" , '
    config(api={"camposlibres": stored})
    c = opened(conf_module, gate)
    tk.script([{"window": MAIN, "press": "Quit"}])
    c.inicioconfig()
    # A later field with the same label takes its place; contacts' fields are left out.
    assert c.libreteamleader == {"CNAE": ["cf-cnae", "single_line"], "Sector": ["cf-sector-2", "multi_line"],
                                 "Zona": ["cf-zona", "single_line"]}
    # Two entries for one field show twice; a gone field or an empty key shows nothing.
    assert c.presentacioncamposlibre == "Sector <---> Provincia\nSector <---> CIF\nCNAE <---> Razón Social\n"
    assert c.listalibre == ["Zona"]
    assert tk.element(MAIN, "-RES-")["text"] == c.presentacioncamposlibre
    assert c.jsoneinforma["Provincia"] == "BIZKAIA"
    assert len(crm.requests_to("/customFieldDefinitions.list")) == 1


def test_without_crm_no_call_and_the_lookup_still_runs(conf_module, tk, crm, directory):
    config()
    c = opened(conf_module)
    tk.script([{"window": MAIN, "press": "Quit"}])
    c.inicioconfig()
    assert crm.requests == []
    assert (c.libreteamleader, c.listalibre) == ({}, [])
    assert "/empresa/vemro" in directory.requests()


def test_empty_sample_record_shows_no_mapping(conf_module, tk, gate, directory):
    directory.record([])
    config(api={"camposlibres": ' "cf-sector|single_line|Provincia" , '})
    c = opened(conf_module, gate)
    tk.script([{"window": MAIN, "press": "Quit"}])
    c.inicioconfig()
    assert (c.jsoneinforma, c.presentacioncamposlibre) == ({}, "")
    assert c.listalibre == ["CNAE", "Sector", "Zona"]


def test_failed_lookup_reaches_the_caller_before_any_window(conf_module, tk):
    config()
    write_options("ajustes.ini", {"firmscout": {"directorio": "http://127.0.0.1:9"}})
    c = opened(conf_module)
    with pytest.raises(ConnectionError):
        c.inicioconfig()
    assert tk.windows() == []


@pytest.mark.parametrize("stored", [
    "esto no es una lista",
    '"cf-sector|single_line|Provincia"',         # one text, not a sequence of texts
    '("cf-sector|single_line",)',                 # two parts
    '["cf-sector|single_line|Provincia|x"]',      # four parts
    "(1, 2)",
])
def test_stored_mapping_that_does_not_read_back(conf_module, tk, gate, capsys, stored):
    config(api={"camposlibres": stored})
    c = opened(conf_module, gate)
    capsys.readouterr()
    tk.script([{"window": MAIN, "press": "Ok"}])
    c.inicioconfig()
    assert capsys.readouterr().out.count("camposlibres") == 1
    assert c.presentacioncamposlibre == ""
    assert c.listalibre == ["CNAE", "Sector", "Zona"]
    assert read_ini()["api"]["camposlibres"].replace("%%", "%") == stored  # kept as it was


def test_ok_writes_everything_and_refreshes_the_variables(conf_module, tk):
    config(windows={"tema": "LightSky", "appandroid": "No"})
    c = opened(conf_module)
    c.cvariables["camposlibres"] = '  "cf-1|t|Razón Social 100%" ,  '
    tk.script([{"window": MAIN, "set": {"client_id": "nuevo%id", "client_secret": " otro secreto ", "-tiempo-": 3},
                "press": "Ok"}])
    c.inicioconfig()
    stored = read_ini()
    assert stored["api"]["client_id"] == "nuevo%%id"
    assert stored["api"]["client_secret"].startswith("sbx")
    assert stored["windows"] == {"idioma": "es", "autocierre_tiempo": "3", "tema": "LightSky", "appandroid": "Si"}
    assert (c.cvariables["client_id"], c.cvariables["autocierre_tiempo"], c.cvariables["appandroid"]) == (
        "nuevo%id", 30, True)
    again = conf_module.conf().cvariables  # and it all reads back, the blanks around values dropped
    assert (again["client_id"], again["client_secret"], again["camposlibres"]) == (
        "nuevo%id", "otro secreto", '"cf-1|t|Razón Social 100%" ,')


def test_slider_holds_a_stored_sixty_at_its_end(conf_module, tk):
    config(windows={"autocierre_tiempo": "60"})
    c = opened(conf_module)
    tk.script([{"window": MAIN, "press": "Ok"}])
    c.inicioconfig()
    assert read_ini()["windows"]["autocierre_tiempo"] == "10"


def test_toggle_starts_on_and_keeps_its_state_across_a_language_change(conf_module, tk):
    config(windows={"appandroid": "No"})
    c = opened(conf_module)
    tk.script([{"window": MAIN, "press": "Ok"}])
    c.inicioconfig()
    assert read_ini()["windows"]["appandroid"] == "Si"  # on at each opening, whatever is stored
    on = picture(tk, MAIN, "-ANDROID-")
    tk.script([{"window": MAIN, "set": {"client_id": "tecleado"}, "press": "-ANDROID-"},
               {"window": MAIN, "press": "en-I-"},
               {"window": ENGLISH, "press": "Ok"}])
    c.inicioconfig()
    assert picture(tk, MAIN, "-ANDROID-") == on
    [flip] = tk.updates("-ANDROID-")
    off = flip["changes"]["image_data"]
    assert off != on
    assert picture(tk, ENGLISH, "-ANDROID-") == off
    # The rebuilt window shows what is stored, not what was typed.
    assert tk.element(ENGLISH, "client_id")["text"] == "cid"
    assert tk.element(ENGLISH, "-CAMPOS-")["text"] == "Link new fields"
    assert read_ini()["windows"]["appandroid"] == "No"
    assert read_ini()["windows"]["idioma"] == "en"


def test_cerrar_after_a_flag_keeps_the_language_and_the_file(conf_module, tk):
    config()
    c = opened(conf_module)
    before = open("config.ini", encoding="utf-8").read()
    tk.script([{"window": MAIN, "press": "de-I-"}, {"window": GERMAN, "press": "Quit"}])
    c.inicioconfig()
    assert open("config.ini", encoding="utf-8").read() == before
    assert _("Cancelar") == "Abbrechen"  # noqa: F821  (installed for the process)


@pytest.mark.parametrize("typed", [{"client_id": ""}, {"client_secret": ""}])
def test_ok_with_an_empty_credential_shows_the_error_and_writes_nothing(conf_module, tk, typed):
    config()
    c = opened(conf_module)
    before = open("config.ini", encoding="utf-8").read()
    tk.script([{"window": MAIN, "set": typed, "press": "Ok"}, {"window": MAIN, "press": "Quit"}])
    c.inicioconfig()
    [error] = tk.popups()
    assert (error["function"], error["texts"], error["options"]) == (
        "popup_error", ["Error", "No se puede dejar vació Datos API\nNecesita soporte Telefono +34 91 72 04 853"],
        {"keep_on_top": True})
    assert open("config.ini", encoding="utf-8").read() == before


def test_credentials_of_blanks_pass_and_read_back_empty(conf_module, tk):
    config()
    c = opened(conf_module)
    tk.script([{"window": MAIN, "set": {"client_id": "  ", "client_secret": "   "}, "press": "Ok"}])
    c.inicioconfig()
    assert tk.popups() == []
    assert read_ini()["api"]["client_secret"] == ""  # blanks only: no secret
    tk.script([{"window": MAIN, "press": "Quit"}])
    again = conf_module.conf()  # reads both back empty, so the window opens
    assert (again.cvariables["client_id"], again.cvariables["client_secret"]) == ("", "")
    tk.assert_done()


def test_ok_after_aplicar_saves_the_mapping_and_cerrar_keeps_it_for_the_next_opening(conf_module, tk, gate):
    config()
    c = opened(conf_module, gate)
    join = [{"window": MAIN, "press": "-CAMPOS-"},
            {"window": MAPPING, "select": {"-LIBRETEAM-": ["Sector"], "-EI-": ["Provincia"]}, "press": "-UNIR-"},
            {"window": MAPPING, "press": "-aplicar-"}]
    tk.script(join + [{"window": MAIN, "press": "Quit"}])
    c.inicioconfig()
    assert read_ini()["api"]["camposlibres"] == ""
    assert tk.updates("-RES-", MAIN)[-1]["changes"] == {"value": "Sector <-- NEW --> Provincia\n"}
    tk.script([{"window": MAIN, "press": "Ok"}])
    c.inicioconfig()
    assert c.presentacioncamposlibre == "Sector <---> Provincia\n"
    assert ast.literal_eval(read_ini()["api"]["camposlibres"]) == ("cf-sector|single_line|Provincia",)
