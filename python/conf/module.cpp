// conf: the configuration windows (settings holder over config.ini,
// interface language, main window, free-field mapping, theme, support).
#include <pybind11/pybind11.h>

#include "brenk/py/init_body.h"
#include "brenk/py/paths.h"
#include "brenk/tk_py.h"
#include "holder.h"
#include "main_window.h"
#include "mapping.h"
#include "theme.h"

namespace py = pybind11;

PYBIND11_MODULE(conf, m) {
  m.doc() = "Configuration windows: the settings of config.ini, the interface language, the main window, the "
            "free-field mapping, the theme.";
  // Filled before the bindings below are registered, from what start_module gives back.
  conf::module_name = brenk::tkpy::start_module(m);

  // dynamic_attr gives every instance a __dict__, so attributes that no binding here declares,
  // such as the cvariables, configparser and ficheroini that tema looks up on self, can be set on
  // it.
  auto holder = py::class_<conf::Holder>(m, "conf", py::dynamic_attr(),
                                         "Settings holder of config.ini; without credentials it opens the main window.")
                    .def(py::init<>());
  brenk::py::init_with_body(holder, conf::construct);
  holder
      .def("actualizar_variables", &conf::actualizar_variables,
           "Refill cvariables from configparser, with the window options converted.")
      .def("inicioconfig", &conf::inicioconfig, "The main configuration window.")
      .def("unircamposlibre", &conf::unircamposlibre,
           "The free-field mapping window; returns the text shown.")
      .def("tema", &conf::tema, "The theme window; returns the theme chosen.");

  // The lambda returns nothing, so Python gets None either way and cannot tell from the result
  // whether the catalogue was installed.
  m.def(
      "idioma", [](const std::string& cidioma) { conf::install_language(cidioma); }, py::arg("cidioma"),
      "Install that language's catalogue for the whole process; a failure is printed and leaves the one before.");
  m.def("Acercade", &conf::acercade, "Open the publisher's web page and show the support telephone number.");
  // __file__ is read at each call rather than here because the import machinery may set it only
  // after this function has run. The copy of m in the capture keeps the module alive for those
  // calls.
  m.def(
      "foldimg",
      [m](const std::string& cdir) { return brenk::py::foldimg(cdir, brenk::py::module_folder(m.attr("__file__"))); },
      py::arg("cdir"), "Absolute path of a resource inside the bundle or beside this module.");
}
