// mislibrerias.libbrenk: the accounting link (Sage 50 on SQL Server through
// ODBC).
#include <pybind11/pybind11.h>

#include "brenk/tk_py.h"
#include "libbrenk.h"

namespace py = pybind11;
using namespace libbrenk;

PYBIND11_MODULE(libbrenk, m) {
  m.doc() = "Accounting link (Sage 50): connection data and the ODBC connection, fiscal years, archiving of "
            "processed files.";
  // new_holder() imports the module by this name and looks up confsage50 in it, so the name has to
  // be stored before any exported function can run.
  module_name = brenk::tkpy::start_module(m);

  // A plain class (no base but object), as the main program's own classes are.
  py::dict body;
  // Given by hand because type() otherwise takes __module__ from the Python frame that is running,
  // which here is the importer's and not this module's.
  body["__module__"] = m.attr("__name__");
  body["__doc__"] = "Settings holder of the accounting link (configsql.ini), and its connection data.";
  // The empty tuple of bases leaves object as the base, and instances get a __dict__, which
  // construct_holder needs to set datos on self.
  py::object holder = py::module_::import("builtins").attr("type")("confsage50", py::tuple(), body);
  // Named "construct": pybind11 takes a function named "__init__" for a
  // constructor of its own classes.
  holder.attr("__init__") = py::cpp_function(&construct_holder, py::name("construct"), py::is_method(holder),
                                             "Load configsql.ini, complete what is missing and fill datos.");
  // py::is_method makes lookup through an instance pass that instance as self. construct_holder
  // ends by calling actualizar through self, so a subclass that overrides it has its own version
  // run during construction.
  holder.attr("actualizar") = py::cpp_function(&actualizar, py::name("actualizar"), py::is_method(holder),
                                               "Take the model's six options into datos again.");
  // new_holder() reads the class back from this attribute at each call, so the name here and the
  // one there must stay equal.
  m.attr("confsage50") = holder;

  m.def("conexiondatosini", &conexiondatosini, py::arg("fichero") = py::none(),
        "Connection data of the Sage 50 installation and the open connection: (datos, connection).");
  m.def("conexiondatosreg", &conexiondatosreg, py::arg("creg"),
        "Connection data with the server of the value \"instancia\" of the key creg (HKEY_LOCAL_MACHINE).");
  m.def("conexionsql", &conexionsql, py::arg("datos"),
        "ODBC connection (pyodbc.Connection) through the configured driver or the first SQL Server driver.");
  m.def("SAGE50year", &SAGE50year, py::arg("cursor"), py::arg("comunes"), py::arg("database_year") = "",
        py::arg("lduda") = false, py::arg("ltabla") = false,
        "Fiscal-year databases: all of them, the last one (+), an earlier one (-) or that of one year.");
  m.def("extraregsql", &extraregsql, py::arg("cursor"), "Unused: prints \" no va\" and returns an empty list.");
  m.def("moverprocesados", &moverprocesados, py::arg("listacsv"), py::arg("carpeta") = "Procesados",
        "Move the files into the archive folder, the call's date and time before each name.");
}
