"""Company record extraction from a large record page: our module against
Beautiful Soup on lxml doing the same extraction.

    BRENK_PYTREE=build/python /usr/bin/python3 bench/firmscout_record.py [--rounds N]

Generates a realistic record page of some hundreds of kilobytes (navigation,
scripts, the data table laid out over many lines, long lists of related
companies and publications), checks that both extractions give the same
record, and prints the time of each and their ratio.
"""

import argparse
import os
import pathlib
import random
import statistics
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(pathlib.Path(os.environ.get("BRENK_PYTREE", ROOT / "build" / "python")).resolve()))

from bs4 import BeautifulSoup, Comment, NavigableString  # noqa: E402  (benchmark only)

from api_bs4 import firmscout  # noqa: E402

URL = "https://directorio.example/empresa/vemro-tecnologia-sl.html"
QUE = "Vemro TECNOLOGIA"

FIELDS = [
    ("Razón Social", "VEMRO TECNOLOGIA SOCIEDAD LIMITADA"),
    ("Domicilio Social", "España Calle de la Ribera de Deusto 14, 3º izquierda, Bilbao"),
    ("Localidad", "Bilbao"),
    ("Provincia", "Vizcaya"),
    ("Código postal", "48014"),
    ("CIF", "B95123456"),
    ("Email", "info@vemro.example"),
    ("Teléfono", "944 000 000"),
    ("Forma jurídica", "Sociedad limitada"),
    ("Fecha de constitución", "12/03/2004"),
    ("Capital social", "Entre 3.000 y 60.000 €"),
    ("Actividad CNAE", "6201 - Actividades de programación informática"),
    ("Objeto social", "La programación, consultoría y servicios relacionados con la informática."),
    ("Ventas", "Entre 1 y 2 millones €"),
    ("Empleados", "Entre 10 y 49"),
    ("Web", "www.vemro.example"),
]


def page(rng):
    words = ("empresa datos registro mercantil sociedad actividad informe balance cuentas "
             "anuales riesgo cargos administrador consejero publicación boletín oficial").split()

    def sentence(n):
        return " ".join(rng.choice(words) for _ in range(n)).capitalize() + "."

    out = ['<!DOCTYPE html>\n<html lang="es">\n<head>\n  <meta charset="utf-8">\n'
           "  <title>VEMRO TECNOLOGIA SL - Ficha de empresa</title>\n"]
    for i in range(40):
        out.append(f'  <link rel="stylesheet" href="/css/estilo{i}.css">\n')
    out.append("  <script>\n" + "".join(f"    var dato{i} = {{'k': {i}, 'v': '{sentence(6)}'}};\n"
                                          for i in range(300)) + "  </script>\n</head>\n<body>\n")
    out.append('  <div id="header">\n    <ul class="menu">\n')
    for i in range(400):
        out.append(f'      <li><a href="/Actividad/SECTOR-{i}/" title="Sector {i}">Sector {i}</a></li>\n')
    out.append("    </ul>\n  </div>\n")
    out.append('  <div id="content">\n    <div id="content-inner">\n      <h1>VEMRO TECNOLOGIA SL</h1>\n'
               '      <table class="tabla-datos">\n')
    for label, value in FIELDS:
        out.append(f'        <tr>\n          <td class="td-izq">{label}</td>\n'
                   f'          <!-- campo -->\n          <td class="td-datos-externos">{value}</td>\n'
                   "        </tr>\n")
    out.append("      </table>\n      <h2>Empresas relacionadas</h2>\n      <table class=\"relacionadas\">\n")
    for i in range(1500):
        out.append(f'        <tr>\n          <td><a href="/empresa/e{i}.html" title="Ver perfil">EMPRESA {i} SL</a></td>\n'
                   f'          <td class="td-dato">{rng.choice(words)}</td>\n          <td>{sentence(5)}</td>\n        </tr>\n')
    out.append("      </table>\n      <h2>Publicaciones</h2>\n")
    for i in range(400):
        out.append(f"      <p class=\"publicacion\"><b>{i:05d}</b> {sentence(20)} <i>{sentence(4)}</i></p>\n")
    out.append("    </div>\n  </div>\n  <div id=\"footer\">\n")
    for i in range(200):
        out.append(f'    <a href="/legal/{i}">{sentence(3)}</a>\n')
    out.append("  </div>\n</body>\n</html>\n")
    return "".join(out).encode("utf-8")


def label_before(element):
    # The same rule as ours: blank text and comments between label and value
    # are layout; the first other text is the label, an element means none.
    for node in element.previous_elements:
        if isinstance(node, Comment):
            continue
        if isinstance(node, NavigableString):
            if str(node).strip(" \t\n\r\f"):
                return str(node)
            continue
        return None
    return None


def record_bs4(content, url, que):
    normalised = que.replace(" ", "-").strip().upper()
    soup = BeautifulSoup(content, "lxml")
    record = {}
    div = soup.find("div", id="content-inner")
    if div is not None:
        for element in div.find_all(class_="td-datos-externos"):
            label = label_before(element)
            if label is not None:
                record[label] = element.text
    record["webeinform"] = url
    record["Razón Social"] = record.get("Razón Social", normalised)
    record["Poblacion"] = record["Localidad"].upper() if "Localidad" in record else None
    record["Provincia"] = record["Provincia"].upper() if "Provincia" in record else None
    record["Codpost"] = record.get("Código postal")
    record["Cif"] = record.get("CIF")
    record["Email"] = record.get("Email")
    record["Pais"] = "España"
    domicilio = record.get("Domicilio Social")
    record["Direccion"] = None if domicilio is None else domicilio[7:57]
    direccion, poblacion = record["Direccion"], record["Poblacion"]
    if direccion:
        if domicilio[:6].lower() != "españa":
            record["Pais"] = ""
            at = direccion.find(poblacion) if poblacion else -1
        else:
            at = direccion.lower().find(", " + poblacion.lower()) if poblacion else -1
        if at >= 0:
            record["Direccion"] = direccion[:at]
    return record


def best_of(rounds, fn):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        result = fn()
        times.append(time.perf_counter() - start)
    return result, min(times), statistics.median(times)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=15)
    opts = parser.parse_args()

    content = page(random.Random(7))
    ours, ours_best, ours_median = best_of(opts.rounds, lambda: firmscout._record_from_page(content, URL, QUE))
    theirs, bs_best, bs_median = best_of(opts.rounds, lambda: record_bs4(content, URL, QUE))
    if list(ours.items()) != list(theirs.items()):
        print("DIFFERENT RECORDS")
        print(" ours:", ours)
        print(" bs4: ", theirs)
        return 1

    print(f"record page: {len(content) / 1024:.0f} KiB, {len(ours)} keys, same record from both")
    print(f"{'':24}{'best ms':>10}{'median ms':>12}")
    print(f"{'firmscout (libxml2)':24}{ours_best * 1000:10.2f}{ours_median * 1000:12.2f}")
    print(f"{'Beautiful Soup + lxml':24}{bs_best * 1000:10.2f}{bs_median * 1000:12.2f}")
    print(f"ratio (bs4 / ours): {bs_best / ours_best:.1f}x best, {bs_median / ours_median:.1f}x median")
    return 0


if __name__ == "__main__":
    sys.exit(main())
