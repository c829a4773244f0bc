"""The lookup without a choice window: search address, candidates and
qualification, and the company record read from the record page."""

import pytest

from api_bs4 import firmscout
from firmscout_pages import anchor, fixture, read_record, record_page, search_page, search_path
from peers.hostile_server import HostileServer

B = "{base}"  # the stand-in's address, in the pages it serves


def lookup(directory, que, path, anchors, records=("/e/1", "/e/2")):
    """Runs a lookup over one search page; returns the record and the record
    pages that were asked for."""
    directory.route(path, search_page(*anchors))
    for record_path in records:
        directory.route(record_path, record_page([("CIF", "B" + record_path[-1])]))
    record = firmscout.firmscout(que)
    asked = [p for p in directory.requests() if p != path]
    assert directory.requests()[:1] == [path]
    return record, asked


@pytest.mark.parametrize("que, expected", [
    ("Vemro TECNOLOGIA", "/Actividad/VEMRO-TECNOLOGIA/"),
    (" Vemro", "/Actividad/-VEMRO/"),
    ("vemro  tecnologia ", "/Actividad/VEMRO--TECNOLOGIA-/"),
    ("\tvemro\n", "/Actividad/VEMRO/"),
    ("Construcción Ñandú", "/Actividad/CONSTRUCCI%C3%93N-%C3%91AND%C3%9A/"),
    # Characters that would change the address stay inside the name.
    ("a/b?c#d", "/Actividad/A%2FB%3FC%23D/"),
])
def test_search_address_from_the_normalised_query(directory, que, expected):
    assert firmscout.firmscout(que) == {}
    assert directory.requests() == [expected]


@pytest.mark.parametrize("que, anchors, chosen", [
    # 2 of 2 words qualifies, 1 of 2 does not.
    ("Vemro TECNOLOGIA", [anchor("VEMRO SOLUCIONES", B + "/e/2"), anchor("Vemro Tecnologia SL", B + "/e/1")], "/e/1"),
    # A repeated query word counts each time.
    ("vemro tecnologia", [anchor("VEMRO VEMRO", B + "/e/1"), anchor("VEMRO", B + "/e/2")], "/e/1"),
    # Punctuation stays part of a word.
    ("Vemro Tecnologia", [anchor("VEMRO, TECNOLOGIA", B + "/e/1")], None),
    # Accents compare after Python's upper case.
    ("construcción ñandú", [anchor("Construcción Ñandú SA", B + "/e/1")], "/e/1"),
    ("construccion", [anchor("CONSTRUCCIÓN SA", B + "/e/1")], None),
    # Only the anchor's own text is its name, not its children's.
    ("vemro tecnologia", [anchor("VEMRO <b>TECNOLOGIA</b>", B + "/e/1")], None),
    # "Ver perfil" anywhere in the title, exact case; no title or an empty one is no candidate.
    ("vemro", [anchor("VEMRO SL", B + "/e/1", title="Pulse: Ver perfil completo")], "/e/1"),
    ("vemro", [anchor("VEMRO SL", B + "/e/1", title="ver perfil"), anchor("VEMRO SA", B + "/e/2", title=None),
               anchor("VEMRO SC", B + "/e/2", title="")], None),
    # Anchors without an address or without text of their own are passed over.
    ("vemro", [anchor("VEMRO SL", None), anchor("<span>VEMRO SA</span>", B + "/e/2"),
               anchor("VEMRO SC", ""), anchor("VEMRO CB", B + "/e/1")], "/e/1"),
    # An empty query lets every candidate qualify.
    ("", [anchor("CUALQUIERA SA", B + "/e/2")], "/e/2"),
])
def test_qualification_with_one_candidate_reads_its_page_at_once(directory, que, anchors, chosen):
    record, asked = lookup(directory, que, search_path(que), anchors)
    if chosen is None:
        assert record == {} and asked == []
    else:
        assert asked == [chosen]
        assert record["webeinform"] == directory.base + chosen
        assert record["Cif"] == "B" + chosen[-1]


@pytest.mark.parametrize("failing", ["search", "record"])
def test_page_not_found_gives_an_empty_record(directory, failing):
    if failing == "search":
        directory.route("/Actividad/VEMRO/", "<p>no</p>", status=404)
    else:
        directory.route("/Actividad/VEMRO/", search_page(anchor("VEMRO SL", B + "/e/1")))
        directory.route("/e/1", "<p>no</p>", status=404)
    assert firmscout.firmscout("vemro") == {}


def test_a_directory_that_does_not_answer_raises(directory):
    directory.settings(tiempo_total=1)
    with HostileServer("silent") as silent:
        directory.settings(directorio=silent.url)
        with pytest.raises(ConnectionError):
            firmscout.firmscout("vemro")
        assert silent.requests == ["/Actividad/VEMRO/"]
    directory.settings(directorio="http://127.0.0.1:1")
    with pytest.raises(ConnectionError):
        firmscout.firmscout("vemro")


def test_no_directory_address_skips_the_search(directory, capsys):
    directory.settings(directorio="")
    assert firmscout.firmscout("vemro") == {}
    assert "directorio" in capsys.readouterr().out
    assert directory.requests() == []


@pytest.mark.parametrize("page", ["record_compact.html", "record_spaced.html"])
def test_record_of_a_directory_page(directory, page):
    record = read_record(directory, fixture(page))
    assert list(record.items()) == [
        ("Razón Social", "VEMRO TECNOLOGIA SL"),
        ("Domicilio Social", "España Calle de la Ribera 14, Bilbao"),
        ("Localidad", "Bilbao"),
        ("Provincia", "VIZCAYA"),
        ("Código postal", "48005"),
        ("CIF", "B95123456"),
        ("Email", "info@vemro.example"),
        ("Actividad", "Programación informática"),
        ("webeinform", directory.base + "/ficha"),
        ("Poblacion", "BILBAO"),
        ("Codpost", "48005"),
        ("Cif", "B95123456"),
        ("Pais", "España"),
        ("Direccion", "Calle de la Ribera 14"),
    ]


def test_latin1_record_page(directory):
    body = fixture("record_compact.html").replace('charset="utf-8"', 'charset="iso-8859-1"')
    record = read_record(directory, body, encoding="iso-8859-1")
    assert (record["Codpost"], record["Razón Social"], record["Pais"]) == ("48005", "VEMRO TECNOLOGIA SL", "España")


def test_page_labels_named_like_derived_keys_keep_their_place(directory):
    record = read_record(directory, record_page([("Pais", "Portugal"), ("webeinform", "x"), ("Direccion", "y")]))
    assert list(record) == ["Pais", "webeinform", "Direccion", "Razón Social", "Poblacion", "Provincia",
                            "Codpost", "Cif", "Email"]
    assert (record["Pais"], record["webeinform"], record["Direccion"]) == (
        "España", directory.base + "/ficha", None)


@pytest.mark.parametrize("spaced", [False, True])
def test_record_key_order_and_repeated_label(directory, spaced):
    fields = [("Provincia", "Álava"), ("Localidad", "Vitoria"), ("CIF", "A1"), ("Provincia", "Araba")]
    record = read_record(directory, record_page(fields, spaced=spaced))
    assert list(record) == ["Provincia", "Localidad", "CIF", "webeinform", "Razón Social", "Poblacion",
                            "Codpost", "Cif", "Email", "Pais", "Direccion"]
    assert record["Provincia"] == "ARABA"
    assert record["Razón Social"] == "VEMRO-TECNOLOGIA"
    assert record["Codpost"] is record["Email"] is record["Direccion"] is None


@pytest.mark.parametrize("body", [
    "<html><body><div id='content'><p>Sin datos</p></div></body></html>",
    "",
    # Values whose label is not text: none becomes a field.
    "<div id='content-inner'><span class='td-datos-externos'>primero</span>"
    "<table><tr><td><img src='logo.png'></td><td class='td-datos-externos'>tras imagen</td></tr>"
    "<tr><td></td>\n <td class='td-datos-externos'>tras celda vacía</td></tr></table></div>",
])
def test_record_without_labelled_fields(directory, body):
    record = read_record(directory, body)
    assert record == {"webeinform": directory.base + "/ficha", "Razón Social": "VEMRO-TECNOLOGIA",
                      "Poblacion": None, "Provincia": None, "Codpost": None, "Cif": None,
                      "Email": None, "Pais": "España", "Direccion": None}


def test_labelled_razon_social_is_kept_even_empty(directory):
    record = read_record(directory, record_page([("Razón Social", "")]))
    assert list(record)[0] == "Razón Social" and record["Razón Social"] == ""


ADDRESS_100 = "España " + "Avenida de la Constitución número 1234, portal B, escalera izquierda, " + "x" * 23


@pytest.mark.parametrize("registered_address, town, street, country", [
    ("España Calle Mayor 5, Madrid", "Madrid", "Calle Mayor 5", "España"),
    ("ESPAÑA Calle Mayor 5, MADRID", "madrid", "Calle Mayor 5", "España"),
    ("España Calle Mayor 5, Madrid", "Toledo", "Calle Mayor 5, Madrid", "España"),
    ("España Calle Mayor 5 Madrid", "Madrid", "Calle Mayor 5 Madrid", "España"),  # no ", " before the town
    ("España ", "Madrid", "", "España"),
    ("España", None, "", "España"),
    (ADDRESS_100, None, ADDRESS_100[7:57], "España"),
    # Foreign: the town is looked for as written, in upper case.
    ("FRANCE 12 Rue de la Paix PARIS 75002", "Paris", "12 Rue de la Paix ", ""),
    ("Italia Via Roma 3, Torino", "Torino", "Via Roma 3, Torino", ""),
    ("Italia Via Roma 3, TORINO", None, "Via Roma 3, TORINO", ""),
    # An empty town cuts nothing.
    ("Italia Via Roma 3, TORINO", "", "Via Roma 3, TORINO", ""),
    ("España Calle Mayor 5, Madrid", "", "Calle Mayor 5, Madrid", "España"),
    # Positions count characters, not bytes.
    ("España Ñúñez Óscar, Logroño", "Logroño", "Ñúñez Óscar", "España"),
])
def test_address_cut(directory, registered_address, town, street, country):
    fields = [("Domicilio Social", registered_address)]
    if town is not None:
        fields.append(("Localidad", town))
    record = read_record(directory, record_page(fields))
    assert record["Direccion"] == street
    assert len(record["Direccion"]) <= 50
    assert record["Pais"] == country
    assert record["Domicilio Social"] == registered_address
    assert record["Poblacion"] == (None if town is None else town.upper())
