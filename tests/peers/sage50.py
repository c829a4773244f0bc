"""A Sage 50 installation of our own, for the tests, the gallery and the
example: a terminal folder whose config.ini names the common-data database
and the server folder (CR LF line ends, as Sage writes it on Windows), and a
server folder whose cfgclisrv.xml holds the SQL Server address as the text of
the root's first element's third element.

    terminal, server = make_installation(root, address="127.0.0.1")
"""

import pathlib

CFGCLISRV = """<?xml version="1.0" encoding="utf-8"?>
<!-- Client/server configuration of a Sage 50 server folder. -->
<configuracion>
  <servidor>
    <nombre>SAGE50</nombre>
    <motor>SQLSERVER</motor>
    <direccion>{address}</direccion>
    <puerto>1433</puerto>
  </servidor>
  <terminales>
    <terminal>01</terminal>
  </terminales>
</configuracion>
"""


def terminal_lines(comunes, server_folder):
    """The lines of a terminal's config.ini; the server folder ends with a separator."""
    return ["[GENERAL]", "TERMINAL=01", "[COMUNES]", comunes, "[SERVIDOR]", server_folder, "[VERSION]", "2024.50"]


def write_config(folder, lines):
    folder = pathlib.Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "config.ini").write_bytes("".join(line + "\r\n" for line in lines).encode("utf-8"))
    return folder


def make_installation(root, address="127.0.0.1", comunes="COMU0001"):
    """(terminal folder, server folder) below `root`."""
    root = pathlib.Path(root)
    server = root / "Sage50Serv"
    server.mkdir(parents=True, exist_ok=True)
    (server / "cfgclisrv.xml").write_text(CFGCLISRV.format(address=address), encoding="utf-8")
    terminal = write_config(root / "Sage50Term", terminal_lines(comunes, str(server) + "/"))
    return terminal, server
