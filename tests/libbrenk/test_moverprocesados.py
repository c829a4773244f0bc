"""Archiving processed files: the folder, the call's time stamp, the move
that never replaces, the in-use window and its retry."""

import os
import time

import pytest

from mislibrerias import libbrenk

IN_USE = "¿Continuo?"


def make(*names):
    for name in names:
        with open(name, "w", encoding="utf-8") as f:
            f.write(f"contenido de {name}")


@pytest.fixture
def stamps(monkeypatch):
    """The clock as the module reads it, a new minute at every reading, so
    that a time stamp taken per file would show. stamps(n) is the stamp of the
    n-th reading."""
    real, readings = time.strftime, []

    def strftime(form, *args):
        readings.append(form)
        return real(form, *args).replace(real("%H%M"), f"{len(readings):04d}")

    monkeypatch.setattr(time, "strftime", strftime)
    return lambda n: real("%m-%d-%Y-") + f"{n:04d}-"


def archived(folder="Procesados"):
    return sorted(os.listdir(folder))


def test_an_empty_list_still_makes_the_folder():
    assert libbrenk.moverprocesados([]) is None
    assert os.path.isdir("Procesados") and archived() == []


def test_every_file_lands_in_the_folder_under_the_one_stamp_of_the_call(tk, stamps):
    make("a.csv", "b.csv", "ñ b.csv")
    libbrenk.moverprocesados(["a.csv", "b.csv", "ñ b.csv"])
    stamp = stamps(1)
    assert archived() == [stamp + "a.csv", stamp + "b.csv", stamp + "ñ b.csv"]
    assert open(f"Procesados/{stamp}b.csv", encoding="utf-8").read() == "contenido de b.csv"
    assert not os.path.exists("a.csv") and tk.windows() == []


def test_a_taken_archive_name_is_never_replaced_and_the_retry_keeps_the_name(tk, stamps):
    make("a.csv", "b.csv")
    os.mkdir("Hecho")
    tk.script([{"window": IN_USE, "press": "Reintentar"}, {"window": IN_USE, "press": "No"}])
    # The name the call will use, already taken.
    stamp = stamps(1)
    with open(f"Hecho/{stamp}a.csv", "w", encoding="utf-8") as f:
        f.write("archivado antes")
    with pytest.raises(SystemExit) as ended:
        libbrenk.moverprocesados(["a.csv", "b.csv"], "Hecho")
    assert ended.value.code is None
    assert open(f"Hecho/{stamp}a.csv", encoding="utf-8").read() == "archivado antes"
    assert os.path.exists("a.csv") and os.path.exists("b.csv")
    windows = tk.windows(IN_USE)
    assert len(windows) == 2 and windows[0]["rows"] == windows[1]["rows"]
    assert windows[0]["options"] == {"keep_on_top": True}
    (text,), (yes, no) = windows[0]["rows"]
    assert text["text"] == "No es posible BORRAR\na.csv\n!!!ESTA EN USO!!!!" and text["options"]["size"] == [40, 5]
    assert [(e["kind"], e["text"], e["options"]["size"]) for e in (yes, no)] == \
        [("Yes", "Reintentar", 10), ("No", "No", 10)]


def test_a_name_listed_twice_fails_its_second_move_until_no(tk):
    make("a.csv", "b.csv")
    tk.script([{"window": IN_USE, "close": True}, {"window": IN_USE, "press": "No"}])
    with pytest.raises(SystemExit):
        libbrenk.moverprocesados(["a.csv", "a.csv", "b.csv"])
    assert len(archived()) == 1 and archived()[0].endswith("a.csv") and os.path.exists("b.csv")
    assert len(tk.windows(IN_USE)) == 2


@pytest.mark.parametrize("carpeta, made", [
    ("falta/Procesados", None),
    ("falta\\Procesados", None),
    ("fichero", "file"),
], ids=["parent-missing", "parent-missing-windows-path", "file-of-that-name"])
def test_an_archive_folder_that_cannot_be_had_fails_every_move(tk, carpeta, made):
    if made:
        make(carpeta)
    make("a.csv")
    tk.script([{"window": IN_USE, "press": "No"}])
    with pytest.raises(SystemExit):
        libbrenk.moverprocesados(["a.csv"], carpeta)
    assert os.path.exists("a.csv")


def test_a_windows_path_names_one_folder_at_every_call(tk):
    # "\\" separates folders as on Windows: the folder looked for, made and
    # moved into is Pro/cesados, and the second call finds it.
    os.mkdir("Pro")
    for name in ("a0.csv", "a1.csv"):
        make(name)
        libbrenk.moverprocesados([name], "Pro\\cesados")
    assert [archive[-6:] for archive in archived("Pro/cesados")] == ["a0.csv", "a1.csv"]
    assert not os.path.exists("Pro\\cesados") and tk.windows() == []


def test_the_folder_that_could_not_be_made_is_reported_after_the_batch():
    with pytest.raises(FileNotFoundError):
        libbrenk.moverprocesados([], "falta/Procesados")


def test_an_entry_that_is_not_a_text_fails_after_the_ones_before_it(tk):
    make("a.csv", "b.csv")
    with pytest.raises(TypeError):
        libbrenk.moverprocesados(["a.csv", 7, "b.csv"])
    assert len(archived()) == 1 and os.path.exists("b.csv")


def test_arguments_by_position_or_keyword_and_counts_as_the_host_checks_them():
    make("a.csv")
    libbrenk.moverprocesados(carpeta="Otra", listacsv=["a.csv"])
    assert len(archived("Otra")) == 1
    for args in [(), (["a.csv"], "Otra", "de más")]:
        with pytest.raises(TypeError):
            libbrenk.moverprocesados(*args)


def test_the_stamp_is_the_local_date_and_time_of_the_call():
    make("a.csv")
    before = time.strftime("%m-%d-%Y-%H%M-")
    libbrenk.moverprocesados(["a.csv"])
    assert archived()[0] in (before + "a.csv", time.strftime("%m-%d-%Y-%H%M-") + "a.csv")
