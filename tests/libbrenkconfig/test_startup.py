"""Resource paths, command-line parameters and silent mode."""

import os
import sys

import pytest

from mislibrerias import libbrenkconfig as lib

HERE = os.path.dirname(os.path.abspath(lib.__file__))


@pytest.fixture
def argv(monkeypatch):
    def set_argv(*args):
        monkeypatch.setattr(sys, "argv", list(args))
    return set_argv


def test_foldimg_beside_the_module_whatever_the_working_directory(tmp_path, monkeypatch):
    monkeypatch.delattr(sys, "_MEIPASS", raising=False)
    assert lib.foldimg("img") == os.path.join(HERE, "img")
    monkeypatch.chdir(tmp_path)
    assert lib.foldimg("img") == os.path.join(HERE, "img")
    assert lib.foldimg("") == HERE
    assert lib.foldimg(os.path.join("a", "..", "no-such", ".", "x.png")) == os.path.join(HERE, "no-such", "x.png")


def test_foldimg_inside_the_bundle_and_absolute_names(tmp_path, monkeypatch):
    monkeypatch.setattr(sys, "_MEIPASS", str(tmp_path / "bundle"), raising=False)
    assert lib.foldimg("locale") == str(tmp_path / "bundle" / "locale")
    assert lib.foldimg(str(tmp_path / "abs")) == str(tmp_path / "abs")


def test_parametros_without_arguments_has_no_list(argv):
    argv("C:\\Prog\\App.EXE")
    p = lib.parametros()
    assert p.activo is False
    assert not hasattr(p, "listaparametro")
    with pytest.raises(AttributeError):
        p.listaparametro


def test_parametros_keeps_every_argument_in_lower_case(argv):
    argv("C:\\Prog\\App.EXE", "DEBUG", "Ñandú", "s")
    p = lib.parametros()
    assert p.activo is True
    assert p.listaparametro == ["c:\\prog\\app.exe", "debug", "ñandú", "s"]
    argv("other")
    assert p.listaparametro[1] == "debug"  # captured once
    p.extra = 1  # callers may add attributes of their own


@pytest.mark.parametrize(
    "args, silent",
    [
        ((), False),
        (("prog",), False),
        (("prog", "s"), True),
        (("prog", "S"), True),
        (("prog", "x", "y", "s"), True),
        (("prog", "silent"), False),
        (("prog", " s"), False),
        (("s",), False),  # the program path itself does not count
    ],
)
def test_defsilencio(argv, args, silent):
    argv(*args)
    assert lib.defsilencio() is silent


def test_defsilencio_never_fails(monkeypatch):
    monkeypatch.delattr(sys, "argv")
    assert lib.defsilencio() is False
    monkeypatch.setattr(sys, "argv", None, raising=False)
    assert lib.defsilencio() is False


class Argument(str):
    """An argument whose comparison raises."""

    raised = ValueError

    def __eq__(self, other):
        raise self.raised()

    __hash__ = str.__hash__


@pytest.mark.parametrize("raised", [KeyboardInterrupt, SystemExit])
def test_defsilencio_lets_an_interrupt_through(monkeypatch, raised):
    argument = Argument("x")
    monkeypatch.setattr(sys, "argv", ["prog", argument])
    assert lib.defsilencio() is False  # a failure gives normal mode
    argument.raised = raised
    with pytest.raises(raised):
        lib.defsilencio()
