"""System settings in ajustes.ini: merged like every settings file, secrets
kept protected, values typed in by hand taken literally."""

import configparser
import os

import ajustes_probe
import pytest

MODEL = [("host", "https://example.org/api", False), ("clave", "built-in", True)]


def stored(option, section="sub"):
    parser = configparser.ConfigParser(interpolation=None)
    parser.read("ajustes.ini", encoding="utf-8")
    return parser.get(section, option)


def test_defaults_are_merged_at_each_load_and_secrets_stored_protected():
    assert ajustes_probe.load("sub", MODEL) == {"host": "https://example.org/api", "clave": "built-in"}
    assert stored("host") == "https://example.org/api"
    assert stored("clave").startswith("sbx1:")
    with open("ajustes.ini", "a", encoding="utf-8") as f:
        f.write("[otra]\nx = 1\n")
    larger = MODEL + [("espera", "30", False)]
    assert ajustes_probe.load("sub", larger)["espera"] == "30"
    assert stored("espera") == "30" and stored("x", "otra") == "1"
    assert ajustes_probe.load("sub", MODEL)["clave"] == "built-in"


def test_clear_secret_typed_by_hand_is_protected_at_the_next_load():
    with open("ajustes.ini", "w", encoding="utf-8") as f:
        f.write("[sub]\nclave = mi-clave\n")
    assert ajustes_probe.load("sub", MODEL)["clave"] == "mi-clave"
    assert stored("clave").startswith("sbx1:") and "mi-clave" not in open("ajustes.ini").read()
    assert ajustes_probe.load("sub", MODEL)["clave"] == "mi-clave"


def test_percent_typed_by_hand_is_taken_literally():
    with open("ajustes.ini", "w", encoding="utf-8") as f:
        f.write("[sub]\nhost = http://127.0.0.1:1/a%20b?x=%(y)s\nclave = 50%\n")
    assert ajustes_probe.load("sub", MODEL) == {"host": "http://127.0.0.1:1/a%20b?x=%(y)s", "clave": "50%"}
    assert stored("host") == "http://127.0.0.1:1/a%20b?x=%(y)s"
    assert ajustes_probe.load("sub", MODEL)["clave"] == "50%"


def test_secret_of_another_user_reads_empty_and_is_not_shown(monkeypatch, tmp_path, capsys):
    ajustes_probe.load("sub", [("clave", "del-otro", True)])
    cipher = stored("clave")
    monkeypatch.setenv("XDG_DATA_HOME", str(tmp_path / "otro"))
    assert ajustes_probe.load("sub", [("clave", "x", True)]) == {"clave": ""}
    out = capsys.readouterr().out
    assert "clave" in out and "del-otro" not in out and cipher[5:20] not in out
    assert stored("clave") == cipher  # left for its owner
    monkeypatch.setattr("sys.stdout", None)  # a windowed program has no console
    assert ajustes_probe.load("sub", [("clave", "x", True)]) == {"clave": ""}


@pytest.mark.parametrize("value", ["50%", "%%", "%(client_id)s", "a%b%%c", "sin nada"])
def test_escaped_user_input_reads_back_unchanged(value):
    parser = configparser.ConfigParser()
    parser.read_string(f"[s]\no = {ajustes_probe.ini_escape(value)}\n")
    assert parser.get("s", "o") == value


@pytest.mark.parametrize("stored, expected", [
    ("7", 7.0), (" 2.5 ", 2.5), ("0.01", 0.01),
    ("0", 30.0), ("-1", 30.0), ("nan", 30.0), ("inf", 30.0), ("-inf", 30.0), ("1e400", 30.0),
    ("100000", 30.0), ("diez", 30.0), ("", 30.0), ("5 s", 30.0),
])
def test_numbers_outside_their_range_fall_back_with_a_line(stored, expected, capsys):
    assert ajustes_probe.number("sub", "espera", stored, 30.0, 0.01, 86400) == expected
    line = capsys.readouterr().out
    assert (expected == 30.0) == ("espera" in line and "ajustes.ini" in line)


@pytest.mark.parametrize("stored, expected", [
    ("212", 212), ("65535", 65535), ("1", 1),
    ("0", 212), ("65536", 212), ("1e30", 212), ("9223372036854775808", 212), ("nan", 212), ("21.5", 212),
])
def test_whole_numbers_are_checked_before_the_cast(stored, expected, capsys):
    assert ajustes_probe.integer("sub", "puerto", stored, 212, 1, 65535) == expected
    assert (expected == 212 and stored != "212") == ("puerto" in capsys.readouterr().out)


def test_loads_of_an_unchanged_file_give_what_a_fresh_merge_gives(monkeypatch, tmp_path, capsys):
    model = [("host", "x", False), ("clave", "", True)]
    with open("ajustes.ini", "w", encoding="utf-8") as f:
        f.write("[sub]\nhost = a\nclave = mi-clave\n")
    for _ in range(3):  # protects and rewrites, then finds the file as it leaves it
        assert ajustes_probe.load("sub", model) == {"host": "a", "clave": "mi-clave"}
    text = open("ajustes.ini", encoding="utf-8").read()
    with open("ajustes.ini", "w", encoding="utf-8") as f:
        f.write(text.replace("host = a", "host = b"))  # edited by hand, same length
    assert ajustes_probe.load("sub", model) == {"host": "b", "clave": "mi-clave"}
    leftover = ".ajustes.ini.0123456789abcdef.tmp"
    open(leftover, "w").close()
    assert ajustes_probe.load("sub", model) == {"host": "b", "clave": "mi-clave"}
    assert sorted(os.listdir(".")) == ["ajustes.ini"]
    monkeypatch.setenv("XDG_DATA_HOME", str(tmp_path / "otro"))  # the same bytes, another user's key
    capsys.readouterr()
    assert ajustes_probe.load("sub", model) == {"host": "b", "clave": ""}
    assert "clave de ajustes.ini" in capsys.readouterr().out
    assert ajustes_probe.load("sub", model + [("espera", "30", False)])["espera"] == "30"
    assert "espera = 30" in open("ajustes.ini", encoding="utf-8").read()
