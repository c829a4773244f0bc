"""Pages of the directory stand-in, built from the fixtures."""

import html
import pathlib
import urllib.parse

FIXTURES = pathlib.Path(__file__).resolve().parent / "fixtures"


def fixture(name):
    return (FIXTURES / name).read_text(encoding="utf-8")


def anchor(name, href, title="Ver perfil de la empresa"):
    """A result link as the directory writes it; None leaves an attribute out."""
    attrs = ""
    if title is not None:
        attrs += f' title="{html.escape(title)}"'
    if href is not None:
        attrs += f' href="{html.escape(href)}"'
    return f"<a{attrs}>{name}</a>"


def search_page(*anchors):
    rows = "\n".join(f"      <tr><td>{a}</td><td>Bilbao</td></tr>" for a in anchors)
    return fixture("search.html").replace("<!--RESULTS-->", rows)


def record_page(fields, spaced=False):
    """A record page with (label, value) rows in order, compact or laid out
    over several lines as the directory's pages come."""
    sep = "\n          " if spaced else ""
    rows = "".join(
        f'{sep}<tr>{sep}<td class="td-izq">{label}</td>{sep}<td class="td-datos-externos">{value}</td>{sep}</tr>'
        for label, value in fields)
    return ('<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>'
            f'<div id="content"><div id="content-inner"><table>{rows}{sep}</table></div></div></body></html>')


def search_path(que):
    return "/Actividad/" + urllib.parse.quote(que.replace(" ", "-").strip().upper(), safe="") + "/"


def read_record(directory, body, que="Vemro TECNOLOGIA", encoding="utf-8"):
    """A lookup whose search finds one candidate, "/ficha", served with `body`."""
    from api_bs4 import firmscout

    directory.route(search_path(que), search_page(anchor("VEMRO TECNOLOGIA SL", "{base}/ficha")))
    directory.route("/ficha", body, encoding=encoding)
    return firmscout.firmscout(que)
