"""Windows of the toolkit under the driver: elements, events, values, updates,
and a second thread beside the one that owns them."""

import threading
import time

import pytest

from tkfixtures import _toolkit_driven, tk  # noqa: F401  (puts the driver on the path)

import tkdriver as sg  # noqa: E402


def form():
    return sg.Window("Form", [
        [sg.Text("Nombre"), sg.Input(key="name"), sg.Input("sin clave")],
        [sg.Input("s3cret", key="secret", password_char="*")],
        [sg.Multiline("uno\ndos", key="-RES-", size=(20, 3), justification="c")],
        [sg.Listbox(["a", "b", "c"], key="-ONE-", size=(10, 3)),
         sg.Listbox(["x", "y", "z"], key="-MANY-", select_mode=sg.LISTBOX_SELECT_MODE_MULTIPLE)],
        [sg.Frame("Tiempo", [[sg.Slider(range=(0, 10), resolution=1, tick_interval=1, orientation="horizontal",
                                        default_value="60", key="-tiempo-", size=(40, 20))]])],
        [sg.Column([[sg.Input(key="folder"), sg.FolderBrowse("Buscar", key="-BROWSE-")]])],
        [sg.ProgressBar(100, key="-BAR-", size=(20, 10))],
        [sg.Button("Ok"), sg.Button("Cerrar", key="Quit"), sg.Yes("Sí"), sg.No("No")],
        [sg.StatusBar("listo")],
    ], finalize=True)


def test_values_come_from_the_widgets_keyed_in_layout_order(tk):
    w = form()
    tk.script([{"window": "Form", "set": {"name": "Ana", "-RES-": "tres"},
                "select": {"-ONE-": ["b"], "-MANY-": ["z", "x"]},
                "browse": {"-BROWSE-": "/srv/datos"}, "press": "Ok"}])
    event, values = w.read()
    assert event == "Ok"
    # Keyless value-bearing elements get their position among them as key.
    assert list(values) == ["name", "0", "secret", "-RES-", "-ONE-", "-MANY-", "-tiempo-", "folder",
                            "-BROWSE-", "-BAR-", "1"]
    assert values == {
        "name": "Ana", "0": "sin clave", "secret": "s3cret", "-RES-": "tres",
        "-ONE-": ["b"], "-MANY-": ["x", "z"],  # list order, not click order
        "-tiempo-": 10.0,  # a stored value past the range's end holds at the end
        "folder": "/srv/datos", "-BROWSE-": "/srv/datos", "-BAR-": 0, "1": "listo",
    }
    tk.assert_done()


@pytest.mark.parametrize("step, event", [
    ({"press": "Ok"}, "Ok"),                # keyless button: its text
    ({"press": "Quit"}, "Quit"),            # keyed button: its key
    ({"press": "Sí"}, "Sí"),                # ready-made buttons with the caller's label
    ({"press": "No"}, "No"),
    ({"menu": "About..."}, "About..."),     # menu entry: its label without the mnemonic
    ({"select": {"-EV-": ["b"]}}, "-EV-"),  # list box with click events
])
def test_events(tk, step, event):
    w = sg.Window("Events", [
        [sg.Menu([["&Ayuda", ["---", "About..."]]], key="-MENUBAR-")],
        [sg.Listbox(["a", "b"], key="-EV-", enable_events=True), sg.Listbox(["c"], key="-QUIET-")],
        [sg.Button("Ok"), sg.Button("Cerrar", key="Quit"), sg.Yes("Sí"), sg.No("No")],
    ])
    tk.script([dict(window="Events", **step)])
    assert w.read()[0] == event


def test_selection_without_events_raises_none(tk):
    w = sg.Window("Quiet", [[sg.Listbox(["c", "d"], key="-QUIET-")], [sg.Button("Ok")]])
    tk.script([{"window": "Quiet", "select": {"-QUIET-": ["d"]}}, {"window": "Quiet", "press": "Ok"}])
    assert w.read() == ("Ok", {"-QUIET-": ["d"]})


def test_title_bar_close_gives_the_closed_event_without_values(tk):
    w = sg.Window("Closing", [[sg.Input(key="k")]])
    tk.script([{"window": "Closing", "close": True}])
    assert w.read() == (sg.WIN_CLOSED, None)
    assert w.is_closed()
    assert [e["kind"] for e in tk.journal() if e.get("window") == "Closing"] == ["read", "closed"]
    assert w.read() == (None, None)


def test_disable_close_ignores_the_title_bar(tk):
    w = sg.Window("Sticky", [[sg.Button("Ok")]], disable_close=True)
    tk.script([{"window": "Sticky", "close": True}, {"window": "Sticky", "press": "Ok"}])
    assert w.read()[0] == "Ok"
    assert not w.is_closed()


def test_timeout_reads_need_no_step(tk):
    w = sg.Window("Poll", [[sg.Input("x", key="k")], [sg.Button("Ok")]])
    tk.script([{"popup": "later"}])
    assert w.read(timeout=0) == (sg.TIMEOUT_KEY, {"k": "x"})
    assert w.read(timeout=500.0) == (sg.TIMEOUT_KEY, {"k": "x"})
    assert tk.steps_left() == 1  # a step for something else stays
    assert [r["timeout"] for r in tk.reads("Poll")] == [0, 500]


@pytest.mark.parametrize("script, message", [
    ([], 'la ventana "Lonely" espera un evento, pero no queda ningún paso en el guion'),
    ([{"window": "Other", "press": "Ok"}], 'el siguiente paso del guion es un paso para la ventana "Other"'),
    ([{"popup": "Error"}], 'un paso para el aviso "Error"'),
    ([{"window": "Lonely", "press": "Nope"}], 'la ventana "Lonely" no tiene el botón "Nope" (botones: -BR-, Ok)'),
    # A folder dialog would wait for a person: browse steps answer it.
    ([{"window": "Lonely", "press": "Buscar"}], 'el selector de carpeta "Buscar" se contesta con un paso "browse"'),
    ([{"window": "Lonely", "select": {"-L-": ["zz"]}}], 'la lista "-L-" no tiene el elemento "zz"'),
    ([{"window": "Lonely", "set": {"-missing-": "v"}}], 'no tiene ningún elemento con la clave "-missing-"'),
    ([{"window": "Lonely", "menu": "About..."}], 'no tiene la entrada de menú "About..."'),
])
def test_driver_errors_say_what_was_expected(tk, script, message):
    w = sg.Window("Lonely", [[sg.Listbox(["a"], key="-L-")], [sg.Input(key="-F-"), sg.FolderBrowse("Buscar", key="-BR-")],
                             [sg.Button("Ok")]])
    tk.script(script)
    with pytest.raises(sg.DriverError) as raised:
        w.read()
    assert message in str(raised.value)


def test_updates_change_the_widgets_and_are_journalled(tk):
    w = sg.Window("Upd", [[sg.Text("antes", key="-T-")], [sg.Listbox(["a"], key="-L-")],
                          [sg.Input(key="-I-")], [sg.ProgressBar(100, key="-P-")],
                          [sg.Button("Ok", key="-B-")]], finalize=True)
    w["-P-"].update(46)  # the element form callers know
    w["-P-"].update_bar(47)
    w.update("-P-", value=150)  # past the maximum: held at it
    w["-L-"].update(values=["x", "y"])
    w.update("-I-", value="nuevo")
    w.update("-T-", text="después")
    w.update("-B-", disabled=True)
    tk.script([{"window": "Upd", "select": {"-L-": ["y"]}, "press": "-B-"}])
    with pytest.raises(sg.DriverError, match="está desactivado"):
        w.read()
    w.update("-B-", disabled=False)
    tk.script([{"window": "Upd", "select": {"-L-": ["y"]}, "press": "-B-"}])
    assert w.read() == ("-B-", {"-L-": ["y"], "-I-": "nuevo", "-P-": 100})
    assert [u["changes"]["value"] for u in tk.updates("-P-", "Upd")] == [46, 47, 150]
    # By position, as callers write it: a list box takes its items, a button its label.
    w["-L-"].update(["p", "q"])
    w["-B-"].update("Aceptar")
    w["-T-"].update("otra vez")
    tk.script([{"window": "Upd", "select": {"-L-": ["q"]}, "press": "Aceptar"}])
    assert w.read() == ("-B-", {"-L-": ["q"], "-I-": "nuevo", "-P-": 100})
    with pytest.raises(RuntimeError, match="ningún elemento con la clave"):
        w.update("-nope-", value=1)
    w.close()
    with pytest.raises(RuntimeError, match="está cerrada"):
        w.update("-P-", value=1)


# A text given for a number counts only when it is a number in full: one
# that merely starts with a number is refused, not read as that number.
@pytest.mark.parametrize("make", [
    lambda: sg.Window("Bad", [[sg.Slider(range=(0, 20), default_value="12abc", key="-S-")]]),
    lambda: sg.Window("Bad", [[sg.ProgressBar(100, border_width="4px")]]),
    lambda: sg.Window("Bad", [[sg.Slider(range=(0, 20), key="-S-")]]).update("-S-", value="12abc"),
    lambda: sg.popup_auto_close("Aviso", auto_close_duration="2s"),
])
def test_a_number_option_that_is_not_a_number_is_refused(tk, make):
    with pytest.raises(RuntimeError, match='la opción "[a-z_]+" no es un número: "(12abc|4px|2s)"'):
        make()
    assert tk.popups() == []


def test_the_journal_describes_the_window(tk):
    sg.Window("Desc", [
        [sg.Text("Hola", font="Calibri 20", justification="center", expand_x=True, pad=(20, 20))],
        [sg.Button("", key="-ANDROID-", image_data=sg.ICON_BUY_ME_A_COFFEE, border_width=0,
                   button_color=(sg.theme_background_color(), sg.theme_background_color()))],
        [sg.Frame("Marco", [[sg.Input(key="client_secret", password_char="*")]])],
        [sg.Menu([["&Ayuda", ["---", "About..."]]], key="-MENUBAR-")],
    ], keep_on_top=True, margins=(30, 40), no_titlebar=True, icon="img/hola.ico")
    window = tk.window("Desc")
    assert window["options"] == {"keep_on_top": True, "margins": [30, 40], "no_titlebar": True,
                                 "icon": "img/hola.ico"}
    text = window["rows"][0][0]
    assert (text["kind"], text["text"], text["options"]["font"], text["options"]["pad"]) == \
        ("Text", "Hola", "Calibri 20", [20, 20])
    button = tk.element("Desc", "-ANDROID-")
    bg = sg.theme_background_color()
    assert button["options"]["button_color"] == f"{bg},{bg}"
    assert button["options"]["image_data"] == sg.ICON_BUY_ME_A_COFFEE
    assert tk.element("Desc", "client_secret")["options"]["password_char"] == "*"
    assert tk.element("Desc", "-MENUBAR-")["items"] == ["&Ayuda::---", "&Ayuda::About..."]


def test_snapshot_is_a_picture_of_the_window(tk, tmp_path):
    w = sg.Window("Snap", [[sg.Text("x" * 30)], [sg.Button("Ok")]])
    tk.script([{"window": "Snap", "snapshot": str(tmp_path / "a" / "snap.png"), "press": "Ok"}])
    w.read()
    width, height, pixel = tk.picture(tmp_path / "a" / "snap.png")
    assert pixel(2, 2) == sg.theme_background_color()
    tk.snapshot("Snap", tmp_path / "again.png")
    assert tk.picture(tmp_path / "again.png")[:2] == (width, height)
    w.close()
    with pytest.raises(sg.DriverError, match="ninguna ventana abierta"):
        tk.snapshot("Snap", tmp_path / "gone.png")


def colours(tk, path):
    width, height, pixel = tk.picture(path)
    return {pixel(x, y) for x in range(width) for y in range(height)}


def test_button_pictures_from_data_from_file_and_by_update(tk, tmp_path):
    import base64
    blue, yellow = "#2166ac", "#f0b414"  # the information and warning drawings
    picture = tmp_path / "flag.png"
    picture.write_bytes(base64.b64decode(sg.SYSTEM_TRAY_MESSAGE_ICON_INFORMATION))
    shown = [  # kept open while their pictures are taken
        sg.Window("File", [[sg.Button("", image_filename=str(picture), border_width=0, size=(1, 1), key="es-I-")]]),
        sg.Window("Data", [[sg.Button("", image_data=sg.SYSTEM_TRAY_MESSAGE_ICON_WARNING, key="-T-")]]),
        sg.Window("Plain", [[sg.Button("Ok")]]),
    ]
    for title in ("File", "Data", "Plain"):
        tk.snapshot(title, tmp_path / f"{title}.png")
    assert blue in colours(tk, tmp_path / "File.png")
    assert yellow in colours(tk, tmp_path / "Data.png")
    assert not {blue, yellow} & colours(tk, tmp_path / "Plain.png")
    for window in shown:
        window.close()

    w = sg.Window("Toggle", [[sg.Button("", image_data=sg.SYSTEM_TRAY_MESSAGE_ICON_WARNING, key="-T-")]])
    w.update("-T-", image_data=sg.SYSTEM_TRAY_MESSAGE_ICON_INFORMATION)
    tk.snapshot("Toggle", tmp_path / "toggle.png")
    seen = colours(tk, tmp_path / "toggle.png")
    assert blue in seen and yellow not in seen


def test_another_thread_scripts_the_owners_read_but_shows_no_window(tk):
    w = sg.Window("Main", [[sg.Input("x", key="k")], [sg.Button("Ok")]])
    refused = []

    def worker():
        try:
            sg.Window("Other", [[sg.Text("no")]])
        except RuntimeError as error:
            refused.append(str(error))
        sg.theme("DarkPlum")
        tk.script([{"window": "Main", "set": {"k": "desde otro hilo"}, "press": "Ok"}])

    thread = threading.Thread(target=worker)
    thread.start()
    event, values, deadline = sg.TIMEOUT_KEY, None, time.monotonic() + 10
    while event == sg.TIMEOUT_KEY and time.monotonic() < deadline:  # the owner waits for its step
        event, values = w.read(timeout=10)
    thread.join(10)
    assert (event, values) == ("Ok", {"k": "desde otro hilo"})
    [message] = refused
    assert 'ventana "Other"' in message and "desde un hilo distinto del que usó primero el kit de ventanas" in message
    assert tk.windows("Other") == [] and tk.themes() == ["DarkPlum"]
