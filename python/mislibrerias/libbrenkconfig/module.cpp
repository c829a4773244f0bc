// mislibrerias.libbrenkconfig: the support library of the assistant.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "brenk/py/paths.h"
#include "settings.h"
#include "splash.h"
#include "startup.h"
#include "update.h"

namespace py = pybind11;

namespace {
// The parameters object: `activo` always, `listaparametro` only when there
// are arguments (reading it otherwise fails like a missing attribute).
struct Parametros {
  py::object activo = py::bool_(false);
  py::object listaparametro;  // null handle: absent
};
}  // namespace

PYBIND11_MODULE(libbrenkconfig, m) {
  m.doc() = "Support library: settings merge, resource paths, parameters, splash, self-update.";

  m.def("manejoini", &libbrenkconfig::manejoini, py::arg("self"), py::arg("enc") = py::none(),
        "Merge the holder's defaults model into its parser, rewrite its ini file and return "
        "True when an option had to be added.");
  m.def("actualizar_variables", &libbrenkconfig::actualizar_variables, py::arg("self"),
        "New dict of every model option's text in the holder's parser (None when missing).");

  m.def(
      "foldimg",
      [m](const std::string& cdir) { return brenk::py::foldimg(cdir, brenk::py::module_folder(m.attr("__file__"))); },
      py::arg("cdir"), "Absolute path of a resource inside the bundle or beside this module.");

  py::class_<Parametros>(m, "parametros", py::dynamic_attr(),
                         "The command-line parameters, in lower case, captured once.")
      .def(py::init([] {
        Parametros p;
        auto argv = libbrenkconfig::argumentos();
        if (argv) {
          p.activo = py::bool_(true);
          p.listaparametro = *argv;
        }
        return p;
      }))
      .def_readwrite("activo", &Parametros::activo)
      .def_property(
          "listaparametro",
          [](const Parametros& p) -> py::object {
            if (!p.listaparametro) throw py::attribute_error("'parametros' object has no attribute 'listaparametro'");
            return p.listaparametro;
          },
          [](Parametros& p, py::object v) { p.listaparametro = std::move(v); });

  m.def("defsilencio", &libbrenkconfig::defsilencio, "True when started in silent mode (argument s or S).");

  // Raised by every module, through brenk/py/stored_secrets.h, so that one class
  // serves a caller whichever module met the key.
  PyObject* key_file_error = PyErr_NewExceptionWithDoc(
      "mislibrerias.libbrenkconfig.KeyFileError",
      "The secrets' key file stands but cannot be used (damaged, not a file, unreadable): the stored "
      "secrets cannot be opened until the user repairs or removes it. Its text says which file and how.",
      PyExc_RuntimeError, nullptr);
  if (!key_file_error) throw py::error_already_set();
  m.attr("KeyFileError") = py::reinterpret_steal<py::object>(key_file_error);

  bind_splash(m);
  bind_update(m);
}
