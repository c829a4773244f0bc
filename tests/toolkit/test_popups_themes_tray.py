"""Pop-ups, themes and tray balloons under the driver."""

import pytest

from tkfixtures import _toolkit_driven, tk  # noqa: F401  (puts the driver on the path)

import tkdriver as sg  # noqa: E402


@pytest.mark.parametrize("function, buttons, auto_close, duration", [
    (sg.popup, ["OK"], False, None),
    (sg.popup_error, ["Error"], False, None),
    (sg.popup_annoying, ["OK"], False, None),
    (sg.popup_auto_close, ["OK"], True, 2.0),   # the toolkit's default delay
])
def test_popups_are_journalled_and_closed_at_once(tk, function, buttons, auto_close, duration):
    assert function("ERROR", "Cliente API fallo", keep_on_top=True) == ""
    (entry,) = tk.popups()
    assert entry["function"] == function.__name__
    assert entry["title"] == "ERROR"  # no title: the first text
    assert entry["texts"] == ["ERROR", "Cliente API fallo"]
    assert entry["buttons"] == buttons
    assert entry["options"] == {"keep_on_top": True}
    assert (entry["auto_close"], entry["duration"]) == (auto_close, duration)


def test_auto_close_options_are_kept_with_their_duration(tk):
    sg.popup("Aviso", "texto", title="AVISO", auto_close=True, auto_close_duration=5, icon="img/hola.ico")
    sg.popup_error("Solo se permite elegir un Registro por telefono", keep_on_top=True, auto_close_duration=2)
    first, second = tk.popups()
    assert (first["title"], first["auto_close"], first["duration"]) == ("AVISO", True, 5.0)
    assert first["options"]["icon"] == "img/hola.ico"
    # A duration without auto_close does not close the pop-up by itself.
    assert (second["auto_close"], second["options"]["auto_close_duration"]) == (False, 2)


def test_a_step_answers_the_popup_it_names(tk, tmp_path):
    w = sg.Window("Main", [[sg.Button("Ok")]])
    tk.script([{"popup": "Error", "press": "Error", "snapshot": str(tmp_path / "p.png")},
               {"window": "Main", "press": "Ok"}])
    # A pop-up the next step does not name is closed without consuming it.
    assert sg.popup("Otro") == ""
    assert tk.steps_left() == 2
    assert sg.popup_error("Error", "No se puede dejar vació Datos API") == "Error"
    assert w.read()[0] == "Ok"
    assert [p["answer"] for p in tk.popups()] == ["", "Error"]
    tk.picture(tmp_path / "p.png")  # taken before the pop-up closed


def test_answering_with_a_button_the_popup_lacks_fails(tk):
    tk.script([{"popup": "Hola", "press": "Cancel"}])
    with pytest.raises(sg.DriverError, match='el aviso "Hola" no tiene el botón "Cancel"'):
        sg.popup("Hola")


def test_theme_applies_to_windows_made_afterwards(tk, tmp_path):
    names = sg.theme_list()
    assert names[0] == "DarkBlue16" and sg.theme() == "DarkBlue16"
    assert len(names) == len(set(names)) >= 5
    before = sg.Window("Before", [[sg.Text("a" * 20)]], finalize=True)
    default_bg = sg.theme_background_color()

    sg.theme(names[-1])
    assert sg.theme() == names[-1]
    new_bg = sg.theme_background_color()
    assert new_bg != default_bg
    after = sg.Window("After", [[sg.Text("a" * 20)]], finalize=True)
    sg.popup("Este tema es  " + names[-1])

    assert tk.window("Before")["theme"] == "DarkBlue16"
    assert tk.window("After")["theme"] == names[-1]
    assert tk.popups()[0]["theme"] == names[-1]
    for title, colour in (("Before", default_bg), ("After", new_bg)):
        tk.snapshot(title, tmp_path / f"{title}.png")
        assert tk.picture(tmp_path / f"{title}.png")[2](1, 1) == colour
    sg.theme("NoSuchTheme")
    assert sg.theme() == "DarkBlue16"
    assert tk.themes() == [names[-1], "DarkBlue16"]
    before.close()
    after.close()


def test_balloons_are_journalled(tk):
    tray = sg.SystemTray()
    tray.show_message("Actualizando", "Descargando versión 3", messageicon=sg.SYSTEM_TRAY_MESSAGE_ICON_INFORMATION)
    tray.show_message("ERROR", "Sin conexión", messageicon=sg.SYSTEM_TRAY_MESSAGE_ICON_WARNING)
    tray.show_message("Hecho", "Listo")
    tray.close()
    assert [(b["title"], b["message"], b["icon"]) for b in tk.balloons()] == [
        ("Actualizando", "Descargando versión 3", "information"),
        ("ERROR", "Sin conexión", "warning"),
        ("Hecho", "Listo", "none"),
    ]
    assert [e["kind"] for e in tk.journal()] == ["tray", "balloon", "balloon", "balloon", "tray_close"]
