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
  m.doc() = "Ventanas de configuración: ajustes de config.ini, idioma, ventana principal, campos libres, tema.";
  conf::module_name = brenk::tkpy::start_module(m);

  auto holder = py::class_<conf::Holder>(m, "conf", py::dynamic_attr(),
                                         "SystemSettings de config.ini; sin credenciales abre la ventana principal.")
                    .def(py::init<>());
  brenk::py::init_with_body(holder, conf::construct);
  holder
      .def("actualizar_variables", &conf::actualizar_variables,
           "Rellena cvariables desde configparser, con las opciones de ventana convertidas.")
      .def("inicioconfig", &conf::inicioconfig, "La ventana principal de configuración.")
      .def("unircamposlibre", &conf::unircamposlibre,
           "La ventana de asignación de campos libres; devuelve el texto mostrado.")
      .def("tema", &conf::tema, "La ventana de temas; devuelve el tema elegido.");

  m.def(
      "idioma", [](const std::string& cidioma) { conf::install_language(cidioma); }, py::arg("cidioma"),
      "Instala el catálogo de ese idioma para todo el proceso; un fallo se muestra y deja el anterior.");
  m.def("Acercade", &conf::acercade, "Abre la web del editor y muestra el teléfono de soporte.");
  m.def(
      "foldimg",
      [m](const std::string& cdir) { return brenk::py::foldimg(cdir, brenk::py::module_folder(m.attr("__file__"))); },
      py::arg("cdir"), "Ruta absoluta de un recurso dentro del paquete o junto a este módulo.");
}
