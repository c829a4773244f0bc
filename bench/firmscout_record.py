"""Company record extraction from record pages: our module beside lxml and
Beautiful Soup on lxml.

    BRENK_PYTREE=build/python /usr/bin/python3 bench/firmscout_record.py [--rounds N] [--no-peak]

Generates realistic record pages of about 20 KB, 170 KB and 2 MB (navigation,
scripts, the data table laid out over many lines, long lists of related
companies and publications), checks that every extraction gives the same
record, and prints the best time of each:

  firmscout            our extraction (the module's own record reader)
  lxml alone           lxml.html parsing the page into its tree, nothing more
  lxml + extraction    lxml.html with the same extraction in Python
  Beautiful Soup       Beautiful Soup with the "lxml" parser, same extraction

and the ratios to ours. Then the peak memory of our extraction on a page of
about 50 MB: ru_maxrss of a fresh child process that reads the page from a
file, before and after the extraction.
"""

import argparse
import os
import pathlib
import random
import resource
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(pathlib.Path(os.environ.get("BRENK_PYTREE", ROOT / "build" / "python")).resolve()))

from api_bs4 import firmscout  # noqa: E402

URL = "https://directorio.example/empresa/vemro-tecnologia-sl.html"
QUE = "Vemro TECNOLOGIA"
HIDDEN = {"script", "style", "template"}  # their text is not page text

FIELDS = [
    ("Razón Social", "VEMRO TECNOLOGIA SOCIEDAD LIMITADA"),
    ("Domicilio Social", "España Calle de la Ribera de Deusto 14, 3º izquierda, Bilbao"),
    ("Localidad", "Bilbao"),
    ("Provincia", "Vizcaya"),
    ("Código postal", "48014"),
    ("CIF", "B95123456"),
    ("Email", "<a href=\"mailto:info@vemro.example\">info@vemro.example</a>"),
    ("Teléfono", "944 000 000"),
    ("Forma jurídica", "Sociedad limitada"),
    ("Fecha de constitución", "12/03/2004"),
    ("Capital social", "Entre 3.000 y 60.000 €"),
    ("Actividad CNAE", "6201 - Actividades de <b>programación</b> informática"),
    ("Objeto social", "La programación, consultoría y servicios relacionados con la informática."),
    ("Ventas", "Entre 1 y 2 millones €<script>marca('ventas');</script>"),
    ("Empleados", "Entre 10 y 49"),
    ("Web", "www.vemro.example"),
]


def page(rng, scale):
    """A record page; `scale` sets the length of its lists (1 gives ~10 KB)."""
    words = ("empresa datos registro mercantil sociedad actividad informe balance cuentas "
             "anuales riesgo cargos administrador consejero publicación boletín oficial").split()

    def sentence(n):
        return " ".join(rng.choice(words) for _ in range(n)).capitalize() + "."

    out = ['<!DOCTYPE html>\n<html lang="es">\n<head>\n  <meta charset="utf-8">\n'
           "  <title>VEMRO TECNOLOGIA SL - Ficha de empresa</title>\n"]
    for i in range(min(40, 4 * scale)):
        out.append(f'  <link rel="stylesheet" href="/css/estilo{i}.css">\n')
    out.append("  <script>\n" + "".join(f"    var dato{i} = {{'k': {i}, 'v': '{sentence(6)}'}};\n"
                                          for i in range(6 * scale)) + "  </script>\n</head>\n<body>\n")
    out.append('  <div id="header">\n    <ul class="menu">\n')
    for i in range(8 * scale):
        out.append(f'      <li><a href="/Actividad/SECTOR-{i}/" title="Sector {i}">Sector {i}</a></li>\n')
    out.append("    </ul>\n  </div>\n")
    out.append('  <div id="content">\n    <div id="content-inner">\n      <h1>VEMRO TECNOLOGIA SL</h1>\n'
               '      <table class="tabla-datos">\n')
    for label, value in FIELDS:
        out.append(f'        <tr>\n          <td class="td-izq">{label}</td>\n'
                   f'          <!-- campo -->\n          <td class="td-datos-externos">{value}</td>\n'
                   "        </tr>\n")
    out.append("      </table>\n      <h2>Empresas relacionadas</h2>\n      <table class=\"relacionadas\">\n")
    for i in range(30 * scale):
        out.append(f'        <tr>\n          <td><a href="/empresa/e{i}.html" title="Ver perfil">EMPRESA {i} SL</a></td>\n'
                   f'          <td class="td-dato">{rng.choice(words)}</td>\n          <td>{sentence(5)}</td>\n        </tr>\n')
    out.append("      </table>\n      <h2>Publicaciones</h2>\n")
    for i in range(8 * scale):
        out.append(f"      <p class=\"publicacion\"><b>{i:05d}</b> {sentence(20)} <i>{sentence(4)}</i></p>\n")
    out.append("    </div>\n  </div>\n  <div id=\"footer\">\n")
    for i in range(4 * scale):
        out.append(f'    <a href="/legal/{i}">{sentence(3)}</a>\n')
    out.append("  </div>\n</body>\n</html>\n")
    return "".join(out).encode("utf-8")


def page_of_size(size):
    """A page of about `size` bytes."""
    scale = 1
    while True:
        content = page(random.Random(7), scale)
        if len(content) >= size * 0.9:
            return content
        scale = max(scale + 1, int(scale * size / len(content)))


def derived(record, que):
    """The derived keys, the same for every extraction."""
    normalised = que.replace(" ", "-").strip().upper()
    record["webeinform"] = URL
    record["Razón Social"] = record.get("Razón Social", normalised)
    record["Poblacion"] = record["Localidad"].upper() if "Localidad" in record else None
    record["Provincia"] = record["Provincia"].upper() if "Provincia" in record else None
    record["Codpost"] = record.get("Código postal")
    record["Cif"] = record.get("CIF")
    record["Email"] = record.get("Email")
    record["Pais"] = "España"
    registered_address = record.get("Domicilio Social")
    record["Direccion"] = None if registered_address is None else registered_address[7:57]
    street, town = record["Direccion"], record["Poblacion"]
    if street:
        if registered_address[:6].lower() != "españa":
            record["Pais"] = ""
            at = street.find(town) if town else -1
        else:
            at = street.lower().find(", " + town.lower()) if town else -1
        if at >= 0:
            record["Direccion"] = street[:at]
    return record


def blank(text):
    return not text.strip(" \t\n\r\f")


# Beautiful Soup: the label is the first text met walking back from the value;
# blank text, comments and hidden text (script, style, template) are passed
# over; an element first means no label. The value is the element's text,
# which leaves hidden text out.

def record_bs4(content, url, que):
    from bs4 import BeautifulSoup, CData, NavigableString

    def label_before(element):
        for node in element.previous_elements:
            if type(node) in (NavigableString, CData):
                if not blank(node):
                    return str(node)
            elif not isinstance(node, NavigableString):
                return None
        return None

    soup = BeautifulSoup(content, "lxml")
    record = {}
    div = soup.find("div", id="content-inner")
    if div is not None:
        for element in div.find_all(class_="td-datos-externos"):
            label = label_before(element)
            if label is not None:
                record[label] = element.text
    return derived(record, que)


# lxml: the same rules over its tree, where text lives in .text and .tail.

def lxml_hidden(owner):
    return any(e.tag in HIDDEN for e in owner.iterancestors()) or owner.tag in HIDDEN


def lxml_reversed(e):
    """The nodes of e's subtree, e last, walking back: ("text", s) or (node,)."""
    for child in reversed(e):
        if child.tail:
            yield ("text", child.tail, e)
        yield from lxml_reversed(child)
    if e.text and isinstance(e.tag, str):
        yield ("text", e.text, e)
    yield (e,)


def lxml_label(element):
    node = element
    while True:
        prev = node.getprevious()
        if prev is not None:
            nodes = ([("text", prev.tail, node.getparent())] if prev.tail else []) + list(lxml_reversed(prev))
            node = prev
        else:
            parent = node.getparent()
            if parent is None:
                return None
            nodes = ([("text", parent.text, parent)] if parent.text else []) + [(parent,)]
            node = parent
        for item in nodes:
            if item[0] == "text":
                if not blank(item[1]) and not lxml_hidden(item[2]):
                    return item[1]
            elif isinstance(item[0].tag, str):
                return None


def lxml_text(e):
    parts = []

    def walk(x, hidden):
        hidden = hidden or x.tag in HIDDEN
        if x.text and not hidden:
            parts.append(x.text)
        for child in x:
            if isinstance(child.tag, str):
                walk(child, hidden)
            if child.tail and not hidden:
                parts.append(child.tail)

    walk(e, False)
    return "".join(parts)


def record_lxml(content, url, que):
    import lxml.html

    doc = lxml.html.fromstring(content)
    record = {}
    found = doc.xpath('(//div[@id="content-inner"])[1]')
    if found:
        for element in found[0].iterdescendants():
            if isinstance(element.tag, str) and "td-datos-externos" in (element.get("class") or "").split():
                label = lxml_label(element)
                if label is not None:
                    record[label] = lxml_text(element)
    return derived(record, que)


def lxml_alone(content):
    import lxml.html

    return lxml.html.fromstring(content)


def best(rounds, fn):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        result = fn()
        times.append(time.perf_counter() - start)
    return result, min(times)


def peak_child(path):
    """In a fresh process: ru_maxrss before and after our extraction, in MiB."""
    content = pathlib.Path(path).read_bytes()
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    record = firmscout._record_from_page(content, URL, QUE)
    after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    assert record["Cif"] == "B95123456", record
    print(f"{before:.0f} {after:.0f}")


def peak_of_extraction():
    """Peak memory of our extraction on a 50 MB page, in fresh processes: one
    writes the page to a file, another reads it and extracts. Run first,
    while this process is small: a child's ru_maxrss starts from its
    parent's size at the fork."""
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "record.html")
        subprocess.run([sys.executable, __file__, "--write-page", path], check=True)
        out = subprocess.run([sys.executable, __file__, "--peak-child", path],
                             check=True, capture_output=True, text=True).stdout.split()
        before, after = map(float, out)
        return os.path.getsize(path), before, after


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--no-peak", action="store_true", help="leave out the 50 MB memory figure")
    parser.add_argument("--peak-child", help=argparse.SUPPRESS)
    parser.add_argument("--write-page", help=argparse.SUPPRESS)
    opts = parser.parse_args()
    if opts.peak_child:
        peak_child(opts.peak_child)
        return 0
    if opts.write_page:
        pathlib.Path(opts.write_page).write_bytes(page_of_size(50_000_000))
        return 0
    peak = None if opts.no_peak else peak_of_extraction()

    print(f"{'page':>8}{'firmscout':>12}{'lxml alone':>12}{'lxml+extr.':>12}{'bs4+lxml':>12}"
          f"{'lxml/ours':>11}{'bs4/ours':>10}   (best of {opts.rounds}, ms)")
    for size in (20_000, 170_000, 2_000_000):
        content = page_of_size(size)
        rounds = opts.rounds if size < 1_000_000 else max(3, opts.rounds // 3)
        ours, t_ours = best(rounds, lambda: firmscout._record_from_page(content, URL, QUE))
        _, t_alone = best(rounds, lambda: lxml_alone(content))
        with_lxml, t_lxml = best(rounds, lambda: record_lxml(content, URL, QUE))
        with_bs4, t_bs4 = best(max(3, rounds // 3), lambda: record_bs4(content, URL, QUE))
        for name, other in (("lxml", with_lxml), ("bs4", with_bs4)):
            if list(ours.items()) != list(other.items()):
                print(f"DIFFERENT RECORDS on the {len(content) // 1000} KB page")
                print(" ours:", ours)
                print(f" {name}: ", other)
                return 1
        print(f"{len(content) / 1000:>6.0f}KB{t_ours * 1000:12.2f}{t_alone * 1000:12.2f}{t_lxml * 1000:12.2f}"
              f"{t_bs4 * 1000:12.2f}{t_alone / t_ours:10.1f}x{t_bs4 / t_ours:9.1f}x")
    print(f"same record ({len(ours)} keys) from every extraction at every size")

    if peak:
        size, before, after = peak
        print(f"peak memory, {size / 1e6:.0f} MB page: {after:.0f} MiB (ru_maxrss of a fresh process; "
              f"{before:.0f} MiB with the page read, before the extraction)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
