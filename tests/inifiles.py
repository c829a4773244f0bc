"""Ini files as a user edits them by hand: the tests, the gallery and the
example set options of ajustes.ini, config.ini and configsql.ini through
these, raw (no interpolation), in UTF-8."""

import configparser


def write_options(path, sections, replace=False):
    """Sets the options of `sections` ({section: {option: value}}), keeping
    the rest of the file unless `replace`."""
    parser = configparser.RawConfigParser()
    if not replace:
        parser.read(path, encoding="utf-8")
    for section, options in sections.items():
        if not parser.has_section(section):
            parser.add_section(section)
        for option, value in options.items():
            parser.set(section, option, str(value))
    with open(path, "w", encoding="utf-8") as out:
        parser.write(out)


def set_options(path, section, values):
    """Sets options of one section, keeping the rest of the file."""
    write_options(path, {section: values})
