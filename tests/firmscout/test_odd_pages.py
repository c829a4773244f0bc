"""Pages as they come from the web, not as they should be: bytes in other
encodings, broken bytes, deep and large pages, hidden text, links written
loosely, and a page slow to parse while other threads wait their turn."""

import time

import pytest

from api_bs4 import firmscout
from firmscout_pages import anchor, fixture, read_record, record_page, search_page, search_path
from ticking import Ticking

B = "{base}"
UNDECLARED = '<meta charset="utf-8">'


def raw(data):
    """Bytes served exactly as given (the stand-in encodes bodies as text)."""
    return {"body": data.decode("latin-1"), "encoding": "latin-1"}


def table(*rows, before=""):
    cells = "".join(f'<tr><td class="td-izq">{label}</td><td class="td-datos-externos">{value}</td></tr>'
                    for label, value in rows)
    return f'<div id="content-inner">{before}<table>{cells}</table></div>'


def labelled(record):
    """The labelled fields of a record (what comes before "webeinform")."""
    keys = list(record)
    return {k: record[k] for k in keys[:keys.index("webeinform")]}


def test_undeclared_page_that_is_not_utf8_reads_as_windows_1252(directory):
    # Search page and record page without a charset, written in windows-1252,
    # whose first byte above 0x7F comes right after "&".
    que = "vemro &ñ"
    directory.route(search_path(que), search_page(
        anchor("VEMRO &Ñ SL", B + "/ficha"), anchor("OTRA", B + "/otra", title="Ver perfil de “OTRA”")
    ).replace(UNDECLARED, ""), encoding="cp1252")
    directory.route("/ficha", "<html><body>" + table(
        ("Nombre comercial", "Caf&é “Ñandú”"), ("Razón Social", "VEMRO &Ñ SL"),
        ("Capital social", "3.000 €")) + "</body></html>", encoding="cp1252")
    record = firmscout.firmscout(que)
    assert labelled(record) == {"Nombre comercial": "Caf&é “Ñandú”", "Razón Social": "VEMRO &Ñ SL",
                                "Capital social": "3.000 €"}

    answer = firmscout.get_request(directory.base + search_path(que))
    profiles = [a for a in answer.html.find("a") if "Ver perfil" in a.attrs.get("title", "")]
    assert [(a.text, a.attrs["title"]) for a in profiles] == [
        ("VEMRO &Ñ SL", "Ver perfil de la empresa"), ("OTRA", "Ver perfil de “OTRA”")]


@pytest.mark.parametrize("declared", ['<meta charset="utf-8">',
                                      '<meta http-equiv="Content-Type" content="text/html; charset=UTF-8">'])
def test_a_bad_byte_in_a_utf8_page_spoils_one_character(directory, declared):
    # A lone \xff in the heading, and \xe9\x80 (a character cut short) in a value.
    page = (f"<html><head>{declared}</head><body><h1>Ficha de VEMRO ".encode() + b"\xff</h1>"
            + table(("Razón Social", "VEMRO TECNOLOGÍA SL"), ("CIF", "B95@123"),
                    ("Código postal", "48005")).encode().replace(b"@", b"\xe9\x80")
            + b"</body></html>")
    directory.route(search_path("Vemro TECNOLOGIA"), search_page(anchor("VEMRO TECNOLOGIA SL", B + "/ficha")))
    directory.route("/ficha", **raw(page))
    record = firmscout.firmscout("Vemro TECNOLOGIA")
    assert labelled(record) == {"Razón Social": "VEMRO TECNOLOGÍA SL", "CIF": "B95\ufffd123",
                                "Código postal": "48005"}
    assert record["Codpost"] == "48005"


def test_declared_encodings_and_broken_bytes_in_them(directory, capfd):
    # A declared Shift_JIS page with bytes that are not Shift_JIS: the record
    # still reads, and libxml2 writes nothing to the process's stderr.
    head = b'<html><head><meta charset="shift_jis"></head><body>'
    body = table(("CIF", "B1"), ("Nombre", "X")).encode().replace(b">X<", b">\x82\xa0\x81\x20\xff<")
    directory.route(search_path("Vemro TECNOLOGIA"), search_page(anchor("VEMRO TECNOLOGIA SL", B + "/ficha")))
    directory.route("/ficha", **raw(head + body + b"</body></html>"))
    record = firmscout.firmscout("Vemro TECNOLOGIA")
    assert labelled(record)["CIF"] == "B1"
    assert labelled(record)["Nombre"].startswith("あ") and "\ufffd" in labelled(record)["Nombre"]
    # A declared ISO-8859-1 page reads as browsers read it: windows-1252.
    latin = fixture("record_compact.html").replace('charset="utf-8"', 'charset="iso-8859-1"')
    latin = latin.replace("Bilbao</td>", "Bilbao \x80</td>", 1)
    record = read_record(directory, latin, encoding="latin-1")
    assert record["Domicilio Social"] == "España Calle de la Ribera 14, Bilbao €"
    assert capfd.readouterr().err == ""


DEEP = 400


@pytest.mark.parametrize("shape", ["deep", "large text", "NUL first"])
def test_deep_and_large_pages_keep_their_record(directory, shape):
    fields = [("Razón Social", "VEMRO TECNOLOGIA SL"), ("CIF", "B95123456")]
    if shape == "deep":
        page = "<html><body>" + table(*fields, before="<div>" * DEEP + "hondo" + "</div>" * DEEP) + "</body></html>"
    elif shape == "large text":
        page = "<html><body>" + table(*fields, before="<p>" + "x" * 11_000_000 + "</p>") + "</body></html>"
    else:
        page = "\x00" + record_page(fields)
    record = read_record(directory, page)
    assert labelled(record) == dict(fields)


def test_script_style_and_template_text_is_not_a_value(directory):
    record = read_record(directory, "<html><body>" + table(
        ("CIF", "B95<script>var x = '<b>';</script>123<style>td { color: red }</style>"),
        ("Email", "<template>oculto</template>info@vemro.example"),
        ("Web", "<span>www.<template><i>no</i></template>vemro.example</span>")) + "</body></html>")
    assert labelled(record) == {"CIF": "B95123", "Email": "info@vemro.example", "Web": "www.vemro.example"}


def test_links_with_blanks_and_relative_links_are_followed_as_a_browser_would(directory):
    cases = [(" \n {base}/e/1\t ", "/e/1"), ("/e/2", "/e/2"), ("e/3?x=1", "/Actividad/VEMRO/e/3?x=1"),
             ("../../e/4", "/e/4"), ("  //127.0.0.1:PORT/e/5 ", "/e/5")]
    port = directory.base.rsplit(":", 1)[1]
    for href, path in cases:
        directory.reset()
        directory.route("/Actividad/VEMRO/", search_page(anchor("VEMRO SL", href.replace("PORT", port))))
        directory.route(path, record_page([("CIF", "B1")]))
        record = firmscout.firmscout("vemro")
        assert directory.requests() == ["/Actividad/VEMRO/", path]
        assert (record["webeinform"], record["Cif"]) == (directory.base + path, "B1")


ATTRIBUTES = 28_000  # libxml2 checks each attribute against the ones before it: seconds of work


@pytest.mark.parametrize("step", ["search", "record", "get_request"])
def test_other_threads_keep_their_turns_while_a_page_is_parsed(directory, step):
    slow = "<p " + " ".join(f'a{i}="1"' for i in range(ATTRIBUTES)) + ">x</p>"
    directory.route("/Actividad/VEMRO/", search_page(anchor("VEMRO SL", B + "/ficha")).replace(
        "<body>", "<body>" + (slow if step != "record" else "")))
    directory.route("/ficha", "<html><body>" + (slow if step == "record" else "") + table(("CIF", "B1"))
                    + "</body></html>")
    started = time.monotonic()
    with Ticking() as ticker:
        if step == "get_request":
            (p,) = firmscout.get_request(directory.base + "/Actividad/VEMRO/").html.find("p")
            assert len(p.attrs) == ATTRIBUTES
        else:
            assert firmscout.firmscout("vemro")["Cif"] == "B1"
    took = time.monotonic() - started
    assert took > 0.8, "the page parsed too fast to show anything"
    assert ticker.longest < 0.3, f"the ticking thread waited {ticker.longest:.2f} s of {took:.2f} s"
