"""How a layout becomes a window on screen: sizes counted in characters and
lines of the element's font, rows side by side and one below the other,
margins, fonts that are not installed, sized texts, pop-ups, and the same
sizes on a real X server. The module suites check their windows' rows and
options; the sizes those rows give are checked here."""

import os
import subprocess
import sys
import textwrap

from tkfixtures import TESTING, _PYTREE, _toolkit_driven, read_png, tk  # noqa: F401  (puts the driver on the path)

import tkdriver as sg  # noqa: E402


def size_of(tk, folder, title, rows, **options):
    """(width, height) of the window that `rows` make."""
    w = sg.Window(title, rows, **options)
    tk.snapshot(title, folder / f"{title}.png")
    w.close()
    return tk.picture(folder / f"{title}.png")[:2]


def test_a_window_is_as_wide_as_its_widest_row_and_as_tall_as_its_rows(tk, tmp_path):
    text = size_of(tk, tmp_path, "Text", [[sg.Text("x" * 30)]])
    button = size_of(tk, tmp_path, "Button", [[sg.Button("Ok")]])
    both = size_of(tk, tmp_path, "Both", [[sg.Text("x" * 30)], [sg.Button("Ok")]])
    # A row of thirty characters is more than 100 pixels wide, a row of text
    # more than 30 high.
    assert text[0] > 100 and text[1] > 30
    assert both[0] == max(text[0], button[0])
    assert both[1] >= text[1] + button[1] - 20  # one pair of margins
    # Margins (x, y) replace the 10 pixels on each side.
    assert size_of(tk, tmp_path, "Margins", [[sg.Text("x" * 30)]], margins=(30, 40)) == (text[0] + 40, text[1] + 60)


def test_windows_take_the_size_their_rows_need(tk, tmp_path):
    # Side by side, the two need the sum of their widths; the screen's share
    # a window gets by default must not cut the button's label.
    parts = {
        "List": [[sg.Listbox(["a" * 40], size=(50, 6))]],
        "Button": [[sg.Column([[sg.Button("Abrir web informacion", size=(10, 3))]])]],
        "Both": [[sg.Listbox(["a" * 40], size=(50, 6)),
                  sg.Column([[sg.Button("Abrir web informacion", size=(10, 3))]])]],
    }
    windows, widths = [], {}
    for title, rows in parts.items():
        windows.append(sg.Window(title, rows))
        tk.snapshot(title, tmp_path / f"{title}.png")
        widths[title] = tk.picture(tmp_path / f"{title}.png")[0]
    assert widths["Both"] >= widths["List"] + widths["Button"] - 20  # one pair of margins
    for window in windows:
        window.close()


# Every sized kind counts its width in characters of its font: thirty more
# characters make each of them wider by the same amount, and no taller.
SIZED = {
    "Text": lambda n: sg.Text("x", size=(n, 1)),
    "Input": lambda n: sg.Input(size=(n, 1)),
    "Multiline": lambda n: sg.Multiline(size=(n, 3)),
    "Listbox": lambda n: sg.Listbox(["a"], size=(n, 3)),
    "ProgressBar": lambda n: sg.ProgressBar(100, size=(n, 20)),
    "Slider": lambda n: sg.Slider(range=(0, 10), orientation="horizontal", size=(n, 20)),
}


def test_a_size_counts_characters_and_lines_of_the_elements_font(tk, tmp_path):
    def growth(title, make, small, large):
        before = size_of(tk, tmp_path, f"{title}{small}", [[make(small)]])
        after = size_of(tk, tmp_path, f"{title}{large}", [[make(large)]])
        return after[0] - before[0], after[1] - before[1]

    widths = {kind: growth(kind, make, 10, 40) for kind, make in SIZED.items()}
    assert set(widths.values()) == {widths["Text"]} and widths["Text"][0] >= 30 * 5 and widths["Text"][1] == 0, widths
    # Lines are the font's too; a bigger font has wider characters.
    text_lines = growth("TextLines", lambda n: sg.Text("x", size=(20, n)), 2, 8)
    multiline_lines = growth("MultilineLines", lambda n: sg.Multiline(size=(20, n)), 2, 8)
    assert text_lines == multiline_lines and text_lines[1] > 6 * 10
    assert growth("Big", lambda n: sg.Text("x", size=(n, 1), font="NoSuchFamily 20"), 10, 40)[0] > widths["Text"][0]


def test_fonts_that_are_not_installed_fall_back(tk, tmp_path):
    small = sg.Window("Small", [[sg.Text("Texto", font="NoSuchFamily 8")]])
    big = sg.Window("Big", [[sg.Text("Texto", font="NoSuchFamily 28")]])
    tk.snapshot("Small", tmp_path / "s.png")
    tk.snapshot("Big", tmp_path / "b.png")
    # The size still applies with the fallback family.
    assert tk.picture(tmp_path / "b.png")[1] > tk.picture(tmp_path / "s.png")[1]
    small.close()
    big.close()


def test_a_sized_text_breaks_its_lines_to_keep_its_width(tk, tmp_path):
    def text_rows(title, text):
        w = sg.Window(title, [[sg.Text(text, size=(20, 6))]])
        tk.snapshot(title, tmp_path / f"{title}.png")
        w.close()
        width, height, pixel = tk.picture(tmp_path / f"{title}.png")
        background = sg.theme_background_color()
        rows = [y for y in range(height) if any(pixel(x, y) != background for x in range(width))]
        return width, rows[-1] - rows[0]

    one_width, one_line = text_rows("One", "palabra")
    many_width, many_lines = text_rows("Many", "palabra " * 12)
    assert many_width == one_width
    assert many_lines > 3 * one_line


def test_popups_are_at_least_200_wide_and_as_tall_as_their_lines(tk, tmp_path):
    tk.script([{"popup": "Error", "snapshot": str(tmp_path / "one.png")},
               {"popup": "Aviso", "snapshot": str(tmp_path / "three.png")}])
    sg.popup_error("Error", "No se puede dejar vació Datos API")
    sg.popup("Aviso", "uno", "dos", "tres")
    two, four = tk.picture(tmp_path / "one.png")[:2], tk.picture(tmp_path / "three.png")[:2]
    assert two[0] >= 200 and two[1] > 40  # two short lines and a button
    assert four[1] > two[1]


# Windows of every kind of row, rendered in a child process of their own.
LAYOUTS = """{
    "Smoke": [[sg.Text("hola")], [sg.Input("x", key="k")], [sg.Button("Ok")]],
    "Rows": [[sg.Listbox(["a" * 40], size=(50, 6)),
              sg.Column([[sg.Button("Abrir web informacion", size=(10, 3))]])],
             [sg.Frame("Tiempo", [[sg.Slider(range=(0, 10), tick_interval=1, orientation="horizontal",
                                             size=(40, 20))]])],
             [sg.Multiline("uno", size=(40, 3)), sg.ProgressBar(100, size=(20, 20)), sg.StatusBar("listo")]],
}"""


def sizes_on(display, folder):
    """{title: [width, height]} of LAYOUTS on the X server `display`, or off screen."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    env.update({"DISPLAY": display} if display else {"QT_QPA_PLATFORM": "offscreen"})
    env["PYTHONPATH"] = os.pathsep.join([str(_PYTREE), str(TESTING)])
    folder.mkdir()
    code = textwrap.dedent(f"""
        import tkdriver as sg
        for title, rows in LAYOUTS.items():
            w = sg.Window(title, rows)
            sg.snapshot(title, {str(folder)!r} + "/" + title + ".png")
            w.close()
    """).replace("LAYOUTS", LAYOUTS)
    done = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    return {png.stem: read_png(png)[:2] for png in sorted(folder.glob("*.png"))}


def test_a_real_x_server_gives_windows_the_sizes_they_have_off_screen(xserver, tmp_path):
    off_screen = sizes_on(None, tmp_path / "offscreen")
    assert sorted(off_screen) == ["Rows", "Smoke"]
    assert all(width > 50 and height > 50 for width, height in off_screen.values()), off_screen
    assert sizes_on(xserver, tmp_path / "x") == off_screen
