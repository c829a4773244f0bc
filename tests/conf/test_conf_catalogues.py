"""The catalogues cover every text the windows translate, in every language.

The texts are taken from the windows themselves: with a marking translation
installed, every text the module passes through the translation function
shows up marked in the driver's journal. Then each language's windows must
show its catalogue's translation of each."""

import gettext
import re

import pytest

from conf_helpers import MAIN, MAPPING, PAGES, THEME, config, write_options

LANGUAGES = ["es", "ca", "gl", "eu", "en", "fr", "de", "nl", "it", "pt", "no"]
MARK = re.compile(r"⟦(.*?)⟧", re.S)

# Texts that a language rightly writes as Spanish does.
SAME = {
    ("ca", "Error"), ("en", "Error"),
    ("en", "About..."), ("en", "Remote Call "),  # English already
    ("gl", "Aplicar"), ("pt", "Aplicar"), ("gl", "Cancelar"), ("pt", "Cancelar"),
}


class Marking(gettext.NullTranslations):
    def gettext(self, message):
        return f"⟦{message}⟧"


def strings(value):
    """Every text anywhere in a journal entry."""
    if isinstance(value, str):
        yield value
    elif isinstance(value, dict):
        for v in value.values():
            yield from strings(v)
    elif isinstance(value, list):
        for v in value:
            yield from strings(v)


def show_every_window(conf_module, tk, gate, install, translate):
    """Opens every window and pop-up of the module once, in the language that
    `install` puts in place (titles as `translate` gives them); returns every
    text the journal holds."""
    config(windows={"tema": None})  # something to add: a first run, with the guidance
    write_options("ajustes.ini", {"conf": {option: "" for option in PAGES}})  # pages hold no texts
    c = conf_module.conf()
    c.apiteam = gate
    install()
    main, mapping, theme = translate(MAIN), translate(MAPPING), translate(THEME)
    tk.module.reset()
    tk.script([{"window": main, "press": "-win-"}, {"window": main, "press": "-remote-"},
               {"window": main, "menu": translate("About...")},
               {"window": main, "set": {"client_id": ""}, "press": "Ok"},
               {"window": main, "press": "-CAMPOS-"},
               {"window": mapping, "press": "-UNIR-"}, {"window": mapping, "press": "-EXIT-"},
               {"window": main, "press": "Quit"},
               {"window": theme, "press": "-S-"}])
    c.inicioconfig()
    c.tema()
    conf_module.Acercade()
    tk.assert_done()
    return [text for entry in tk.journal() for text in strings(entry)]


def catalogue(conf_module, code):
    return gettext.translation(code, localedir=conf_module.foldimg("locale"), languages=[code])


@pytest.fixture
def translated(conf_module, tk, gate):
    """The texts the windows pass through the translation function."""
    found = {m for text in show_every_window(conf_module, tk, gate, Marking().install, lambda t: f"⟦{t}⟧")
             for m in MARK.findall(text)}
    assert found, "no window text went through the translation function"
    return found


def test_the_spanish_catalogue_lists_exactly_the_translated_texts(conf_module, translated):
    spanish = catalogue(conf_module, "es")._catalog
    assert set(spanish) - {""} == translated
    assert all(spanish[m] == m for m in translated)


@pytest.mark.parametrize("code", LANGUAGES)
def test_each_language_shows_a_translation_of_every_text(conf_module, tk, gate, translated, code):
    entries = catalogue(conf_module, code)._catalog
    for message in translated:
        assert entries.get(message), f"{code}: no translation of {message!r}"
        if code != "es" and (code, message) not in SAME:
            assert entries[message] != message, f"{code}: {message!r} left in Spanish"
    shown = show_every_window(conf_module, tk, gate, lambda: conf_module.idioma(code), entries.get)
    for message in translated:
        assert any(entries[message] in text for text in shown), f"{code}: {entries[message]!r} not shown"
