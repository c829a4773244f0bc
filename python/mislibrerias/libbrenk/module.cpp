// mislibrerias.libbrenk: the accounting link (Sage 50 on SQL Server through
// ODBC).
#include <pybind11/pybind11.h>

#include "brenk/tk_py.h"
#include "libbrenk.h"

namespace py = pybind11;
using namespace libbrenk;

PYBIND11_MODULE(libbrenk, m) {
  m.doc() = "Enlace con la contabilidad Sage 50: datos y conexión ODBC, ejercicios y archivo de procesados.";
  module_name = brenk::tkpy::start_module(m);

  define_confsage50(m);

  m.def("conexiondatosini", &conexiondatosini, py::arg("fichero") = py::none(),
        "Datos de conexión de la instalación Sage 50 y la conexión abierta: (datos, conexión).");
  m.def("conexiondatosreg", &conexiondatosreg, py::arg("creg"),
        "Datos de conexión con el servidor del valor \"instancia\" de la clave creg (HKEY_LOCAL_MACHINE).");
  m.def("conexionsql", &conexionsql, py::arg("datos"),
        "Conexión ODBC (pyodbc.Connection) con el controlador configurado o el primer controlador de SQL Server.");
  m.def("SAGE50year", &SAGE50year, py::arg("cursor"), py::arg("comunes"), py::arg("database_year") = "",
        py::arg("lduda") = false, py::arg("ltabla") = false,
        "Bases de datos de los ejercicios: todas, la del último (+), la de uno anterior (-) o la de un año.");
  m.def("extraregsql", &extraregsql, py::arg("cursor"), "Sin uso: escribe \" no va\" y devuelve una lista vacía.");
  m.def("moverprocesados", &moverprocesados, py::arg("listacsv"), py::arg("carpeta") = "Procesados",
        "Mueve los ficheros a la carpeta de archivo con la fecha y hora de la llamada delante de su nombre.");
}
