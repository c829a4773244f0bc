"""The free-field mapping window and the text of camposlibres it builds."""

import ast

import pytest

from conf_helpers import MAIN, MAPPING, config, read_ini

SECTOR = "cf-sector|single_line"


def read_back(text):
    """The entries as readers split them."""
    if not text.strip():
        return []
    return [tuple(entry.split("|")) for entry in ast.literal_eval(text)]


def join(label, key):
    return {"window": MAPPING, "select": {"-LIBRETEAM-": [label], "-EI-": [key]}, "press": "-UNIR-"}


@pytest.fixture
def holder(conf_module, gate):
    """A holder with the CRM stand-in behind it, prepared by one opening of
    the main window."""
    def make(camposlibres=""):
        config(api={"camposlibres": camposlibres})
        c = conf_module.conf()
        c.apiteam = gate
        return c
    return make


def run_mapping(tk, c, steps):
    """Opens the main window, the mapping window from it with `steps`, then
    closes the main window; the mapping window's answer is what "-RES-" shows."""
    tk.script([{"window": MAIN, "press": "-CAMPOS-"}] + steps + [{"window": MAIN, "press": "Quit"}])
    c.inicioconfig()
    return tk.updates("-RES-", MAIN)[-1]["changes"]["value"]


def test_window_rows(holder, tk):
    c = holder()
    run_mapping(tk, c, [{"window": MAPPING, "close": True}])
    window = tk.window(MAPPING)
    assert window["options"] == {"keep_on_top": True, "icon": tk.window(MAIN)["options"]["icon"]}
    first, _, second = window["rows"][0]
    assert [r[0]["text"] for r in first["rows"]][0] == "Seleccione Campo TEAMLeader"
    lists = {e["key"]: e for e in tk.elements(MAPPING) if e["kind"] == "Listbox"}
    assert lists["-LIBRETEAM-"]["items"] == ["CNAE", "Sector", "Zona"]
    assert lists["-EI-"]["items"] == list(c.jsoneinforma)
    assert lists["-EI-"]["options"]["enable_events"] is True and "enable_events" not in lists["-LIBRETEAM-"]["options"]
    assert [(e["key"], e["text"], e["options"]["size"]) for e in tk.elements(MAPPING) if e["kind"] == "Button"] == [
        ("-UNIR-", "Unir", [10, 2]), ("-aplicar-", "Aplicar", [15, 2]), ("-EXIT-", "Cancelar", [10, 1])]


def test_one_join_applied_on_an_empty_mapping(holder, tk):
    c = holder()
    shown = run_mapping(tk, c, [join("Sector", "Provincia"), {"window": MAPPING, "press": "-aplicar-"}])
    assert c.cvariables["camposlibres"] == '  "cf-sector|single_line|Provincia" ,  '
    assert read_back(c.cvariables["camposlibres"]) == [("cf-sector", "single_line", "Provincia")]
    assert shown == "Sector <-- NEW --> Provincia\n"
    assert [u["changes"] for u in tk.updates("-LIBRETEAM-", MAPPING)] == [{"values": ["CNAE", "Zona"]}]


def test_new_entries_come_first_in_the_order_of_joining(holder, tk):
    c = holder(' "cf-cnae|single_line|CIF" , ')
    run_mapping(tk, c, [join("Zona", "Provincia"), join("Sector", "Provincia"),
                        {"window": MAPPING, "press": "-aplicar-"}])
    # The same key joined with two labels gives two entries.
    assert read_back(c.cvariables["camposlibres"]) == [
        ("cf-zona", "single_line", "Provincia"), ("cf-sector", "single_line", "Provincia"),
        ("cf-cnae", "single_line", "CIF")]


def test_cancel_keeps_the_mapping_and_shows_the_join(holder, tk):
    c = holder(' "cf-cnae|single_line|CIF" , ')
    shown = run_mapping(tk, c, [join("Sector", "Email"), {"window": MAPPING, "press": "-EXIT-"}])
    assert c.cvariables["camposlibres"] == '"cf-cnae|single_line|CIF" ,'  # as read from the file
    assert shown == "CNAE <---> CIF\nSector <-- NEW --> Email\n"


def test_a_joined_label_stays_out_while_the_main_window_is_open(holder, tk):
    c = holder()
    tk.script([{"window": MAIN, "press": "-CAMPOS-"}, join("Sector", "Email"), {"window": MAPPING, "press": "-EXIT-"},
               {"window": MAIN, "press": "-CAMPOS-"}, {"window": MAPPING, "close": True},
               {"window": MAIN, "press": "Quit"}])
    c.inicioconfig()
    assert tk.element(MAPPING, "-LIBRETEAM-")["items"] == ["CNAE", "Zona"]


@pytest.mark.parametrize("selection", [{"-LIBRETEAM-": ["Sector"]}, {"-EI-": ["CIF"]}, {}])
def test_unir_needs_one_item_in_each_list(holder, tk, selection):
    c = holder()
    shown = run_mapping(tk, c, [{"window": MAPPING, "select": selection, "press": "-UNIR-"},
                                {"window": MAPPING, "press": "-aplicar-"}])
    [error] = tk.popups()
    assert (error["function"], error["texts"], error["options"]) == (
        "popup_error", ["Error", "Debe seleccionar una columna en cada tabla"], {"keep_on_top": True})
    assert (shown, c.cvariables["camposlibres"]) == ("", "  ")


def test_aplicar_without_a_join_then_a_new_opening(holder, tk):
    c = holder()
    run_mapping(tk, c, [{"window": MAPPING, "press": "-aplicar-"}])
    tk.script([{"window": MAIN, "press": "Ok"}])
    c.inicioconfig()
    assert c.presentacioncamposlibre == ""
    assert read_ini()["api"]["camposlibres"] == ""  # the reader drops the blanks


SECTOR_ENTRY = ' "cf-sector|single_line|Provincia" , '
CNAE_ENTRY = ' "cf-cnae|single_line|CIF" , '


@pytest.mark.parametrize("stored, rest", [
    # Aplicar's own form: kept as it is, its blanks included.
    ('"cf-cnae|single_line|CIF" ,', '"cf-cnae|single_line|CIF" ,'),
    # Other sequences of texts, written by hand: rewritten entry by entry.
    ('["cf-cnae|single_line|CIF"]', CNAE_ENTRY),
    ('("cf-cnae|single_line|CIF",)', CNAE_ENTRY),
    ("'cf-cnae|single_line|CIF',", CNAE_ENTRY),
    ('"cf-cnae|single_line|CIF", "cf-gone|x|Web"', CNAE_ENTRY + ' "cf-gone|x|Web" , '),
], ids=["entries", "list", "tuple", "single-quotes", "no-last-comma"])
@pytest.mark.parametrize("joins", [[], [join("Sector", "Provincia")]], ids=["no-join", "one-join"])
def test_aplicar_leaves_the_entries_form_whatever_sequence_was_stored(holder, tk, capsys, stored, rest, joins):
    c = holder(stored)
    capsys.readouterr()
    shown = run_mapping(tk, c, joins + [{"window": MAPPING, "press": "-aplicar-"}])
    assert shown == "CNAE <---> CIF\n" + ("Sector <-- NEW --> Provincia\n" if joins else "")
    assert c.cvariables["camposlibres"] == " " + (SECTOR_ENTRY if joins else "") + rest + " "
    assert read_back(c.cvariables["camposlibres"])[len(joins)] == ("cf-cnae", "single_line", "CIF")
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("stored", [
    "esto no es una lista",
    '"cf-cnae|single_line|CIF"',      # one text, not a sequence of texts
    '["cf-cnae|single\\"line|CIF"]',  # a quote, which no entry can hold
])
def test_aplicar_drops_a_stored_text_that_does_not_read_as_entries(holder, tk, capsys, stored):
    c = holder(stored)
    capsys.readouterr()
    shown = run_mapping(tk, c, [join("Sector", "Provincia"), {"window": MAPPING, "press": "-aplicar-"}])
    assert shown == "Sector <-- NEW --> Provincia\n"
    assert c.cvariables["camposlibres"] == " " + SECTOR_ENTRY + " "
    out = capsys.readouterr().out.splitlines()
    assert len(out) == 2 and "no se muestra" in out[0] and out[1].endswith(": " + stored)


def test_record_keys_that_would_break_the_text_are_not_offered(holder, tk, directory, capsys):
    directory.record([("Razón Social", "VEMRO"), ('Nota "x" , "cf-cnae|t|CIF', "1"), ("A|B", "2"), ("Web", "w")])
    c = holder()
    run_mapping(tk, c, [{"window": MAPPING, "close": True}])
    offered = tk.element(MAPPING, "-EI-")["items"]
    assert "Web" in offered and not any('"' in k or "|" in k for k in offered)
    assert capsys.readouterr().out.count("no ofrecido") == 2
