/*
 * Lets the user try themes on live windows and keep one, and shows the support telephone. tema
 * runs one loop over the window's events: a click previews, OK stores a changed choice and ends,
 * Salir ends without storing, and the title bar also discards the selection. The settings reach it
 * through the Python holder's attributes.
 */
#include "theme.h"

#include <optional>
#include <string>

#include "brenk/py/paths.h"
#include "brenk/py/settings_file.h"
#include "brenk/tk_py.h"
#include "brenk/toolkit.h"
#include "help_pages.h"
#include "holder.h"

namespace py = pybind11;
namespace tk = brenk::tk;

namespace conf {
namespace {

tk::Window theme_window() {
  tk::Layout rows = {
      {tk::Text(tr("Lista Aspecto disponible"))},
      {tk::Text(tr("Seleccione para ventana Ejemplo"))},
      {tk::Listbox(tk::theme_list(), {{"key", "-LIST-"}, {"size", tk::Pair{20, 12}}, {"enable_events", true}})},
      {tk::Button("OK", {{"key", "-ok-"}}), tk::Button("Salir", {{"key", "-S-"}})},
  };
  return tk::Window(tr("Configura Aspecto"), std::move(rows),
                    {{"icon", tk::icon_buy_me_a_coffee()}, {"keep_on_top", true}});
}

}  // namespace

py::object tema(py::object self) {
  py::object held = py::dict(self.attr("cvariables")).attr("get")("tema");
  std::optional<std::string> selected;
  tk::Window window = theme_window();
  for (;;) {
    tk::Event event = brenk::tkpy::read(window);
    if (event.closed()) {
      selected.reset();  // the title bar gives no selection
      break;
    }
    // Read again on every event but closing, so OK and Salir also carry the current selection;
    // Salir therefore returns the highlighted theme although config.ini keeps the old one.
    selected = first_selected(event, "-LIST-");
    if (event.name == "-S-") break;
    if (event.name == "-ok-") {
      // With no theme in cvariables, held is None, which equals no text, so a selection then
      // counts as changed.
      if (selected && !py::str(*selected).equal(held)) {
        py::object parser = self.attr("configparser");
        parser.attr("set")("windows", "tema", brenk::py::ini_escape(*selected));
        brenk::py::write_settings(parser, self.attr("ficheroini"));
        tk::theme(*selected);
      }
      break;
    }
    if (selected) {
      tk::theme(*selected);
      brenk::tkpy::popup_auto_close({"Este tema es  " + *selected});
    }
  }
  window.close();
  return selected ? py::object(py::str(*selected)) : held;
}

void acercade() {
  open_publisher_site(HelpPages::load());
  tk::Strings lines = {tr("Necesita soporte Telefono +34 91 72 04 853")};
  brenk::tkpy::popup(std::move(lines), {{"keep_on_top", true}});
}

}  // namespace conf
