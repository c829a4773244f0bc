// mislibrerias.libbrenkconfig: the support library of the assistant.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "brenk/py/init_body.h"
#include "brenk/py/paths.h"
#include "brenk/tk_py.h"
#include "merge.h"
#include "splash.h"
#include "startup.h"
#include "update.h"

namespace py = pybind11;
using namespace libbrenkconfig;

PYBIND11_MODULE(libbrenkconfig, m) {
  m.doc() = "Support library: settings merge, resource paths, parameters, splash, self-update.";
  brenk::tkpy::start_module(m);

  // None arrives as an empty std::optional through the converters of pybind11/stl.h, so that
  // include has to stay; manejoini then writes in utf-8.
  m.def("manejoini", &manejoini, py::arg("self"), py::arg("enc") = py::none(),
        "Merge the holder's defaults model into its parser, rewrite its ini file and return "
        "True when an option had to be added.");
  m.def("actualizar_variables", &actualizar_variables, py::arg("self"),
        "New dict of every model option's text in the holder's parser (None when missing).");

  // The lambda keeps the module object and reads __file__ at each call, not at import.
  m.def(
      "foldimg",
      [m](const std::string& cdir) { return brenk::py::foldimg(cdir, brenk::py::module_folder(m.attr("__file__"))); },
      py::arg("cdir"), "Absolute path of a resource inside the bundle or beside this module.");

  // The constructor is the factory read_parametros, so its result is the new object's content.
  // activo is exposed as a plain field, while listaparametro goes through its getter and setter
  // both ways. py::dynamic_attr lets Python code add further attributes to an instance.
  py::class_<Parametros>(m, "parametros", py::dynamic_attr(),
                         "The command-line parameters, in lower case, captured once.")
      .def(py::init(&read_parametros))
      .def_readwrite("activo", &Parametros::activo)
      .def_property("listaparametro", &Parametros::get_listaparametro, &Parametros::set_listaparametro);

  m.def("defsilencio", &defsilencio, "True when started in silent mode (argument s or S).");

  // Raised by every module, through brenk/py/stored_secrets.h, so that one class
  // serves a caller whichever module met the key.
  PyObject* key_file_error = PyErr_NewExceptionWithDoc(
      "mislibrerias.libbrenkconfig.KeyFileError",
      "The secrets' key file stands but cannot be used (damaged, not a file, unreadable): the stored "
      "secrets cannot be opened until the user repairs or removes it. Its text says which file and how.",
      PyExc_RuntimeError, nullptr);
  // A null result means Python already has an error set; throwing error_already_set carries it on
  // and makes the import fail with it.
  if (!key_file_error) throw py::error_already_set();
  // The creation returned a new reference, which steal takes over without raising the count. With
  // RuntimeError as its base, a caller that catches RuntimeError catches this class too.
  m.attr("KeyFileError") = py::reinterpret_steal<py::object>(key_file_error);

  brenk::tkpy::bind_window_classes(m);

  py::class_<Splash>(m, "splash", py::dynamic_attr(), "Start-up window: the application's name, a bar, the terms.")
      .def(py::init<const std::string&>(), py::arg("cual"), "Build the window and show it.")
      .def_readwrite("window", &Splash::window, "The toolkit window; its bar is keyed \"-PROGRESS_BAR-\".")
      .def("suma", &Splash::suma, py::arg("nactu"), "Set the bar (0..100) to nactu.")
      .def("close", &Splash::close, "Close the window.");

  auto tracker = py::class_<Tracker>(m, "FtpUploadTracker", py::dynamic_attr(),
                                     "Per-block sink of a download: writes the file, moves the splash bar.")
                     .def(py::init<>());
  // start_tracking is the body of the Python constructor, with its three arguments also accepted
  // by keyword under these names.
  brenk::py::init_with_body<py::object, py::object, py::object>(tracker, &start_tracking, py::arg("totalSize"),
                                                                py::arg("file"), py::arg("objsplash"));
  // These two are set on the class itself, so an instance reads 0 until it has a value of its own;
  // py::dynamic_attr above is what lets it hold one.
  tracker.attr("totalSize") = 0;
  tracker.attr("sizeWritten") = 0;
  // track_block and stop_tracking are free functions: the tracker comes in as their first
  // argument, and only block is named for Python.
  tracker.def("handle", &track_block, py::arg("block"), "Write the next block and move the bar.")
      .def("close", &stop_tracking, "Close the target file.");

  m.def("update", &update, py::arg("cual"), py::arg("nversion") = py::none(),
        "Self-update of the application `cual` running version `nversion` (None: \"1.0\").");
}
