"""The fiscal-year choice over the rows of the common-data database's table
ejercici, and the placeholder extraregsql. The rows come from a cursor of the
tests' own (T-SQL's brackets are not PostgreSQL's)."""

import time

import pytest

from libbrenk_helpers import Cursor
from mislibrerias import libbrenk

# One year, then the next twice; every name but the second with a trailing blank.
ROWS = ["2023COMU0001 ", "2024COMU0001", "2024COMU0001B "]


@pytest.mark.parametrize("rows, selector, expected", [
    (ROWS, "+", "2024COMU0001"),
    (ROWS, "2024", "2024COMU0001B"),
    (ROWS, "2023", "2023COMU0001"),
    (ROWS, "-", ""),
    (ROWS, "", ["2023COMU0001", "2024COMU0001", "2024COMU0001B"]),
    (ROWS, "1999", ""),
    (ROWS, "202", ""),  # not four characters: matches no name that is longer
    (["2024A", "2023B", "2022C", "2021D"], "-", "2021D"),
    (["2021D", "2022C", "2023B", "2024A"], "-", ""),
    (["2024A", "2023B"], "-", ""),  # the older year equals the threshold
    (["2022A", "2024B", "2023C", "2024D"], "+", "2024B"),
])
def test_the_selectors_pick_by_row_order(tk, rows, selector, expected):
    assert libbrenk.SAGE50year(Cursor(rows), "COMU0001", selector) == expected
    assert tk.windows() == []


@pytest.mark.parametrize("selector, expected", [("+", ["2024COMU0001"]), ("1999", [""]), ("", None)])
def test_ltabla_wraps_a_single_answer(selector, expected):
    result = libbrenk.SAGE50year(Cursor(ROWS), "COMU0001", selector, ltabla=True)
    assert result == (expected or libbrenk.SAGE50year(Cursor(ROWS), "COMU0001", selector))


@pytest.mark.parametrize("comunes, identifier", [
    ("COMU0001", "[COMU0001]"),
    ("CO]MU'; DROP TABLE x --", "[CO]]MU'; DROP TABLE x --]"),
    ("Ñ" * 128, "[" + "Ñ" * 128 + "]"),
])
def test_the_database_enters_the_query_only_as_a_delimited_identifier(comunes, identifier):
    cursor = Cursor(ROWS)
    libbrenk.SAGE50year(cursor, comunes, "+")
    assert cursor.statements == [(f"SELECT ruta FROM {identifier}.dbo.ejercici", ())]


@pytest.mark.parametrize("comunes", ["", "x" * 129, None], ids=["empty", "too-long", "none"])
def test_a_name_that_cannot_be_a_database_is_refused_before_the_query(comunes):
    cursor = Cursor(ROWS)
    with pytest.raises((ValueError, TypeError)):
        libbrenk.SAGE50year(cursor, comunes)
    assert cursor.statements == []


@pytest.mark.parametrize("selector", [time.strftime("%Y"), "", "+", "-", "24"])
def test_lduda_asks_only_about_a_given_year_that_is_not_the_current_one(tk, selector):
    libbrenk.SAGE50year(Cursor([time.strftime("%Y") + "A", "2019B"]), "COMU0001", selector, True)
    assert tk.windows() == []


def test_lduda_confirms_a_past_year_in_a_window_that_cannot_be_closed(tk):
    tk.script([{"window": "¿Continuo?", "close": True}, {"window": "¿Continuo?", "press": "Si"}])
    assert libbrenk.SAGE50year(Cursor(["2019A ", "2020B"]), "COMU0001", "2019", True) == "2019A"
    tk.assert_done()
    window = tk.window("¿Continuo?")
    assert window["options"] == {"disable_close": True}
    (question,), (yes, no) = window["rows"]
    assert question["text"] == "¿SEGURO QUE QUIERE USAR ESTE AÑO ?2019"
    assert [(e["kind"], e["text"], e["options"]["size"]) for e in (yes, no)] == [("Yes", "Si", 10), ("No", "No", 10)]


def test_no_in_the_year_confirmation_ends_the_program_before_reading_the_rows(tk):
    cursor = Cursor(ROWS)
    tk.script([{"window": "¿Continuo?", "press": "No"}])
    with pytest.raises(SystemExit) as ended:
        libbrenk.SAGE50year(cursor, "COMU0001", "2019", lduda=True)
    assert ended.value.code is None and not cursor.fetched


@pytest.mark.parametrize("rows, selectors", [
    ([], ["", "+", "-", "2024"]),
    (["ABCD2024", "2024A"], ["", "+", "-", "2024"]),
    (["2024A", "20XXB"], ["+", "-"]),
    (["2024A", None], ["", "+", "-", "2024"]),
], ids=["empty-table", "first-not-a-year", "later-not-a-year", "null-name"])
def test_rows_without_a_year_fail_the_call(rows, selectors):
    for selector in selectors:
        with pytest.raises((ValueError, TypeError, AttributeError)):
            libbrenk.SAGE50year(Cursor(rows), "COMU0001", selector)


def test_a_given_year_does_not_read_the_other_rows_as_years():
    assert libbrenk.SAGE50year(Cursor(["2024A", "20XXB"]), "COMU0001", "2024") == "2024A"


@pytest.mark.parametrize("database_year", [2024, None])
def test_a_selector_that_is_not_a_text_fails(database_year):
    with pytest.raises(TypeError):
        libbrenk.SAGE50year(Cursor(ROWS), "COMU0001", database_year)


def test_arguments_by_position_or_keyword_and_counts_as_the_host_checks_them():
    cursor = Cursor(ROWS)
    assert libbrenk.SAGE50year(cursor, "COMU0001", "+", False, True) == ["2024COMU0001"]
    assert libbrenk.SAGE50year(ltabla=True, database_year="+", comunes="COMU0001", cursor=cursor) == ["2024COMU0001"]
    for args in [(cursor,), (cursor, "COMU0001", "+", False, False, None)]:
        with pytest.raises(TypeError):
            libbrenk.SAGE50year(*args)
    assert len(cursor.statements) == 2


def test_extraregsql_prints_and_returns_a_new_empty_list(capsys):
    first, second = libbrenk.extraregsql(None), libbrenk.extraregsql(Cursor([]))
    assert first == [] and second == [] and first is not second
    assert capsys.readouterr().out == " no va\n no va\n"
    with pytest.raises(TypeError):
        libbrenk.extraregsql()
