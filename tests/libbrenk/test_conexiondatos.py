"""Connection data from the Sage 50 installation: the first-run windows, the
terminal's files, the settling of comunes, the connection and the
company-group name, against the real database server."""

import base64
import os

import pyodbc
import pytest

from libbrenk_helpers import SA_PASSWORD, SERVER, later_run, read_ini
from mislibrerias import libbrenk

TERMINAL = "Configuracion SAGE50c"
SERVER_WINDOW = "Configuracion SAGE50c 2/2"


def current_user(connection):
    return connection.cursor().execute("SELECT current_user").fetchone()[0]


def test_first_run_with_the_default_folder_saves_the_installation_and_names_the_group(tk, drivers, terminal):
    tk.script([{"window": TERMINAL, "press": "OK"}])
    datos, connection = libbrenk.conexiondatosini()
    tk.assert_done()

    assert isinstance(connection, pyodbc.Connection) and current_user(connection) == "sa"
    assert datos == {"direccion_servidor": SERVER, "nombre_usuario": "sa", "password": SA_PASSWORD,
                     "driver_servidor": "ODBC Driver 11 for SQL Server", "terminal": str(terminal.folder),
                     "comunes": "COMU0001", "NomComunes": "GRUPO VEMRO"}
    ini = read_ini()
    assert [ini.get("SQL", o) for o in ("direccion_servidor", "nombre_usuario", "terminal", "comunes")] == \
        [SERVER, "sa", str(terminal.folder), ""]
    assert ini.get("SQL", "password").startswith("sbx1:")
    assert tk.windows(SERVER_WINDOW) == [] and tk.popups() == []

    window = tk.window(TERMINAL)
    assert window["options"] == {"finalize": True, "keep_on_top": True}
    rows = [[(e["kind"], e["key"], e["text"]) for e in row] for row in window["rows"]]
    assert rows == [
        [("Text", "", "Ubicacion Terminal SAGE50:")],
        [("Input", "terminal", str(terminal.folder)), ("FolderBrowse", "0", "Seleccionar Ubicacion")],
        [("Text", "", " ")],
        [("HorizontalSeparator", "", "")],
        [("Text", "", " Opciones Avanzadas configuracion  "), ("Button", "-oavanzado-", "")],
        [("HorizontalSeparator", "", "")],
        [("Text", "", " ")],
        [("Button", "", "OK")],
    ]
    options = [[e["options"] for e in row] for row in window["rows"]]
    assert options[0][0]["font"] == options[1][0]["font"] == "Mambo 15"
    assert options[1][1] == {"initial_folder": str(terminal.folder), "target": "terminal", "key": "0"}
    assert options[4][0]["font"] == options[7][0]["font"] == "Mambo 12" and options[7][0]["expand_x"] is True
    toggle = options[4][1]
    background = tk.module.theme_background_color()
    assert toggle["button_color"] == f"{background},{background}" and toggle["border_width"] == 0
    assert base64.b64decode(toggle["image_data"]).startswith(b"\x89PNG")


@pytest.mark.parametrize("presses", [1, 2])
def test_the_toggle_decides_whether_the_server_window_opens(tk, drivers, terminal, presses):
    steps = [{"window": TERMINAL, "press": "-oavanzado-"}] * presses + [{"window": TERMINAL, "press": "OK"}]
    if presses == 1:
        steps.append({"window": SERVER_WINDOW, "set": {"nombre_usuario": "contable", "password": "contable50"},
                      "press": "OK"})
    tk.script(steps)
    datos, connection = libbrenk.conexiondatosini()
    tk.assert_done()

    # On, then off again: the picture the window started with.
    off = tk.element(TERMINAL, "-oavanzado-")["options"]["image_data"]
    pictures = [u["changes"]["image_data"] for u in tk.updates("-oavanzado-")]
    assert len(pictures) == presses and pictures[0] != off and pictures[1:] == [off][:presses - 1]
    if presses == 2:
        assert tk.windows(SERVER_WINDOW) == [] and current_user(connection) == "sa"
        return
    window = tk.window(SERVER_WINDOW)
    assert window["options"] == {"finalize": True, "keep_on_top": True}
    rows = [[(e["kind"], e["key"], e["text"], e["options"]) for e in row] for row in window["rows"]]
    label = {"size": [20, 1], "font": "Mambo 15"}
    assert rows == [
        [("Text", "", "Direccion_servidor: ", label),
         ("Input", "direccion_servidor", SERVER, {"key": "direccion_servidor", "font": "Mambo 15"})],
        [("Text", "", "Nombre_usuario: ", label),
         ("Input", "nombre_usuario", "sa", {"key": "nombre_usuario", "font": "Mambo 15"})],
        [("Text", "", "Password: ", label),
         ("Input", "password", SA_PASSWORD, {"key": "password", "font": "Mambo 15", "password_char": "*"})],
        [("Button", "", "OK", {"font": "Mambo 12", "expand_x": True})],
    ]
    assert current_user(connection) == "contable" and datos["password"] == "contable50"
    assert read_ini().get("SQL", "nombre_usuario") == "contable"
    assert "contable50" not in open("configsql.ini").read()


@pytest.mark.parametrize("lines", [
    ["[COMUNES]", "COMU0001"],
    ["[COMUNES]", "COMU0001", "[SERVIDOR]"],
    ["[SERVIDOR]", "/x", "[COMUNES]"],
    None,  # no config.ini at all
], ids=["no-servidor", "servidor-last", "comunes-last", "no-file"])
def test_an_unusable_terminal_folder_is_refused_until_a_good_one_is_chosen(tk, drivers, terminal, tmp_path, lines):
    bad = tmp_path / "OtroTerminal"
    bad.mkdir()
    if lines is not None:
        terminal.write(folder=bad, lines=lines)
    tk.script([{"window": TERMINAL, "set": {"terminal": str(bad)}, "press": "OK"},
               {"popup": "AVISO", "press": "Error"},
               {"window": TERMINAL, "browse": {"terminal": str(terminal.folder)}, "press": "OK"}])
    datos, _ = libbrenk.conexiondatosini()
    tk.assert_done()
    popup = tk.popups("AVISO")[0]
    assert popup["function"] == "popup_error" and popup["texts"] == ["no existe el terminal de SAGE50"]
    assert popup["options"]["keep_on_top"] is True
    assert datos["terminal"] == str(terminal.folder) and datos["NomComunes"] == "GRUPO VEMRO"


LIMIT = 1 << 20  # what is read of a Sage 50 file at most, 1 MiB


def pad(path, size, before=b"", after=b""):
    """Makes the file `size` bytes long with a filler after its content."""
    data = path.read_bytes()
    path.write_bytes(data + before + b"x" * (size - len(data) - len(before) - len(after)) + after)
    assert path.stat().st_size == size


def names_the_limit(text, path):
    return str(path) in text and "1 MiB (1048576 bytes)" in text


@pytest.mark.parametrize("extra", [0, 1], ids=["at-the-limit", "one-byte-over"])
def test_a_terminal_config_is_read_up_to_the_limit_and_a_larger_one_is_refused_as_such(
        tk, drivers, terminal, tmp_path, extra):
    big = terminal.write(folder=tmp_path / "Grande") / "config.ini"
    pad(big, LIMIT + extra, after=b"\r\n")
    steps = [{"window": TERMINAL, "set": {"terminal": str(big.parent)}, "press": "OK"}]
    if extra:
        steps += [{"popup": "AVISO", "press": "Error"},
                  {"window": TERMINAL, "set": {"terminal": str(terminal.folder)}, "press": "OK"}]
    tk.script(steps)
    datos, _ = libbrenk.conexiondatosini()
    tk.assert_done()
    if not extra:
        assert tk.popups() == [] and datos["terminal"] == str(big.parent)
        return
    (popup,) = tk.popups("AVISO")
    assert popup["function"] == "popup_error" and popup["options"]["keep_on_top"] is True
    assert len(popup["texts"]) == 1 and names_the_limit(popup["texts"][0], big)
    assert datos["terminal"] == str(terminal.folder)


@pytest.mark.parametrize("extra", [0, 1], ids=["at-the-limit", "one-byte-over"])
def test_cfgclisrv_is_read_up_to_the_limit_and_a_larger_one_fails_naming_it(tk, drivers, terminal, extra):
    cfgclisrv = terminal.server_folder / "cfgclisrv.xml"
    pad(cfgclisrv, LIMIT + extra, before=b"<!--", after=b"-->")
    tk.script([{"window": TERMINAL, "press": "OK"}])
    if not extra:
        assert libbrenk.conexiondatosini()[0]["direccion_servidor"] == SERVER
        return
    with pytest.raises(OSError) as raised:
        libbrenk.conexiondatosini()
    assert names_the_limit(str(raised.value), cfgclisrv)


@pytest.mark.parametrize("servidor", ["{}", "{}/"], ids=["without-separator", "with-separator"])
def test_the_server_folder_is_taken_with_or_without_its_trailing_separator(tk, drivers, terminal, servidor):
    terminal.write(servidor=servidor.format(terminal.server_folder))
    tk.script([{"window": TERMINAL, "press": "OK"}])
    assert libbrenk.conexiondatosini()[0]["direccion_servidor"] == SERVER


@pytest.mark.parametrize("advanced, text", [
    (False, "Sin datos de Conexion SLQ, Contacte con su soporte "),
    (True, "Sin datos de Conexion SQL, Contacte con su soporte "),
], ids=["terminal-window", "server-window"])
def test_closing_a_first_run_window_deletes_configsql_and_ends_the_program(tk, terminal, advanced, text):
    if advanced:
        tk.script([{"window": TERMINAL, "press": "-oavanzado-"}, {"window": TERMINAL, "press": "OK"},
                   {"window": SERVER_WINDOW, "close": True}])
    else:
        tk.script([{"window": TERMINAL, "close": True}])
    with pytest.raises(SystemExit) as ended:
        libbrenk.conexiondatosini()
    assert ended.value.code is None
    assert not os.path.exists("configsql.ini")
    popup = tk.popups("ERROR GRAVE")[0]
    assert popup["function"] == "popup_error" and popup["texts"] == [text] and popup["options"]["keep_on_top"]


def test_a_server_folder_without_cfgclisrv_fails_to_the_caller_and_leaves_the_defaults(tk, terminal, tmp_path):
    terminal.write(servidor=str(tmp_path / "NoHay"))
    tk.script([{"window": TERMINAL, "press": "OK"}])
    with pytest.raises(FileNotFoundError):
        libbrenk.conexiondatosini()
    assert read_ini().get("SQL", "terminal") == "" and read_ini().get("SQL", "comunes") == ""


ENTITY_DOCUMENT = '<?xml version="1.0"?>\n<!DOCTYPE c [<!ENTITY srv {}>]>\n<c>{}</c>'


@pytest.mark.parametrize("text, error", [
    ("<configuracion><servidor><a/><b/></servidor></configuracion>", IndexError),
    ("no es XML", SyntaxError),
    # Entities are never expanded (nor fetched): a document that needs one to
    # give the address is refused like any other unreadable one.
    (ENTITY_DOCUMENT.format('"127.0.0.1"', "<s><a/><b/><d>&srv;</d></s>"), SyntaxError),
    (ENTITY_DOCUMENT.format('SYSTEM "file:///etc/hostname"', "<s><a/><b/><d>&srv;</d></s>"), SyntaxError),
    (ENTITY_DOCUMENT.format('"<a/><b/>"', "<s>&srv;<d>127.0.0.1</d></s>"), SyntaxError),  # elements of its own
    (ENTITY_DOCUMENT.format('"x"', "&srv;<s><a/><b/><d>127.0.0.1</d></s>"), SyntaxError),
    # Character references and the predefined entities need no expansion,
    # nor does an entity outside what is read.
    ("<c><s><a/><b/><d>127.0.0.&#49;</d></s></c>", None),
    ("<c><s><a/><b/><d>127.0.0.1</d><e>&amp;</e></s></c>", None),
    (ENTITY_DOCUMENT.format('"x"', "<s><a/><b/><d>127.0.0.1<n>&srv;</n></d>&srv;</s><t>&srv;</t>"), None),
], ids=["no-element", "not-xml", "internal-entity", "external-entity", "entity-of-elements", "entity-before-the-path",
        "character-reference", "predefined-entity", "entity-elsewhere"])
def test_cfgclisrv_is_read_as_plain_xml_without_entities(tk, drivers, terminal, text, error):
    cfgclisrv = terminal.server_folder / "cfgclisrv.xml"
    cfgclisrv.write_text(text, encoding="utf-8")
    tk.script([{"window": TERMINAL, "press": "OK"}])
    if error:
        with pytest.raises(error) as raised:
            libbrenk.conexiondatosini()
        assert str(cfgclisrv) in str(raised.value)
        assert read_ini().get("SQL", "direccion_servidor") == ""
        return
    assert libbrenk.conexiondatosini()[0]["direccion_servidor"] == SERVER


@pytest.mark.parametrize("comunes, notice, settled, group", [
    ("COMU0002", True, "COMU0002", "GRUPO NORTE"),
    ("COMU0001", False, "COMU0001", "GRUPO VEMRO"),
    ("C07", True, "C07", "GRUPO CORTO"),  # shorter than a group code: the whole text
    ("X", False, "COMU0001", "GRUPO VEMRO"),
    ("", False, "COMU0001", "GRUPO VEMRO"),
], ids=["differs", "equal", "short", "one-character", "empty"])
def test_later_run_settles_comunes_against_the_terminal(tk, drivers, terminal, comunes, notice, settled, group):
    later_run(terminal, comunes=comunes)
    datos, connection = libbrenk.conexiondatosini()
    assert tk.windows() == []
    assert datos["comunes"] == settled and datos["NomComunes"] == group
    assert read_ini().get("SQL", "comunes") == comunes
    notices = tk.popups("AVISO")
    if not notice:
        assert notices == []
        return
    assert notices[0]["texts"] == [
        "Comunes en configsql.ini es diferente el TERMINAL SAGE, USANDO EL definido en CONFIGSQL.INI ",
        "Definido en terminal COMU0001", f"USARE puesto configsql.ini {comunes}"]
    assert notices[0]["options"]["keep_on_top"] is True and notices[0]["duration"] == 5


def test_an_unreadable_terminal_leaves_a_one_character_comunes_as_the_group_code(tk, drivers, terminal, tmp_path):
    later_run(terminal, comunes="X", terminal=str(tmp_path / "NoHay"))
    datos, _ = libbrenk.conexiondatosini()
    assert tk.popups() == [] and datos["NomComunes"] == "GRUPO X"


def test_an_empty_comunes_without_a_terminal_ends_the_program(tk, terminal):
    assert not os.path.exists("/config.ini")
    later_run(terminal, terminal="")
    with pytest.raises(SystemExit) as ended:
        libbrenk.conexiondatosini()
    text = "No existe el terminal de SAGE50\nNO ha expecificado comunes correcto"
    assert ended.value.code == text
    popup = tk.popups()[0]
    assert popup["function"] == "popup_error" and popup["options"] == {"keep_on_top": True}
    assert popup["texts"][0] == "No existe terminal de SAGE50\nNO ha expecificado comunes correcto"
    assert "/config.ini" in popup["texts"][1]


def test_no_group_with_the_code_ends_the_program(tk, drivers, terminal):
    later_run(terminal, comunes="COMU0009")
    with pytest.raises(SystemExit) as ended:
        libbrenk.conexiondatosini()
    assert ended.value.code is None
    popup = tk.popups()[-1]
    assert popup["function"] == "popup_error" and popup["options"] == {"keep_on_top": True}
    assert popup["texts"] == ["Error acceso Grupo Empresa COMU0009"]


def test_a_failed_reconfiguration_is_reported_to_the_caller_without_the_password(tk, drivers, terminal, tmp_path,
                                                                                 capsys):
    later_run(terminal, password="equivocada", comunes="COMU0001")
    terminal.write(servidor=str(tmp_path / "NoHay"))  # the new first run finds no cfgclisrv.xml
    tk.script([{"window": "Verifique configuracion", "press": "Si"}, {"window": TERMINAL, "press": "OK"}])
    with pytest.raises(ConnectionError) as raised:
        libbrenk.conexiondatosini()
    assert capsys.readouterr().out.splitlines() == ["algo va mal con el configsql", "datos invalidos"]
    assert SERVER in str(raised.value) and "sa" in str(raised.value)
    assert "equivocada" not in str(raised.value) and SA_PASSWORD not in str(raised.value)
    assert isinstance(raised.value.__cause__, ConnectionError)
    assert isinstance(raised.value.__cause__.__cause__, FileNotFoundError)


@pytest.mark.parametrize("store, creg, found", [
    ("[SOFTWARE\\Sage\\Sage50]\ninstancia = 127.0.0.1\n", "SOFTWARE\\Sage\\Sage50", True),
    ("[SOFTWARE\\Sage\\Sage50]\nInstancia = 127.0.0.1\n", "software\\SAGE\\sage50\\", True),
    ("[SOFTWARE\\Sage\\Sage50]\notro = 1\n", "SOFTWARE\\Sage\\Sage50", False),
    ("[SOFTWARE\\Otra]\ninstancia = 1\n", "SOFTWARE\\Sage\\Sage50", False),
    (None, "SOFTWARE\\Sage\\Sage50", False),
], ids=["value", "any-case", "no-value", "no-key", "no-store"])
def test_conexiondatosreg_reads_the_registry_stand_in(drivers, terminal, store, creg, found):
    if store is not None:
        with open("registro.ini", "w", encoding="utf-8") as f:
            f.write(store)
    if not found:
        with pytest.raises(FileNotFoundError):
            libbrenk.conexiondatosreg(creg)
        return
    datos = libbrenk.conexiondatosreg(creg)
    assert datos == {"direccion_servidor": SERVER, "nombre_usuario": "sa", "password": SA_PASSWORD,
                     "driver_servidor": "ODBC Driver 11 for SQL Server"}
    # Accepted by conexionsql like the holder's map: FreeTDS refuses, psqlODBC answers.
    assert current_user(libbrenk.conexionsql(datos)) == "sa"


@pytest.mark.parametrize("encoding", ["cp1252", "utf-8-sig"], ids=["ansi", "utf-8-with-mark"])
def test_the_terminal_config_is_read_as_windows_writes_it(tk, drivers, terminal, encoding):
    later_run(terminal, comunes="COMU0001")
    # The last line has no line end: its last letter is no line end to cut.
    lines = ["[SERVIDOR]", str(terminal.server_folder), "[COMUNES]", "COMUÑ001"]
    (terminal.folder / "config.ini").write_bytes("\r\n".join(lines).encode(encoding))
    libbrenk.conexiondatosini()
    assert tk.popups("AVISO")[0]["texts"][1] == "Definido en terminal COMUÑ001"
