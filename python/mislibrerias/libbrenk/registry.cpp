// Reading a registry value, failures raised as winreg raises them (see
// registry.h).
#include "registry.h"

#include <pybind11/pybind11.h>

#include <cerrno>

#include "brenk/py/console.h"

namespace py = pybind11;
using brenk::registry::Failure;

namespace libbrenk::registry {

void raise_os_error(py::handle code, const std::string& text, const std::string& filename) {
  py::object error = py::handle(PyExc_OSError)(code, text, filename);
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

std::string read_text(const std::string& key, const std::string& name) {
  const brenk::registry::Text text = local_machine().read_text(key, name);
  if (text) return text.value;
  const std::string full_key = "HKEY_LOCAL_MACHINE\\" + key;
  const std::string full_value = full_key + "\\" + name;
  switch (text.failure) {
    case Failure::no_key:
      raise_os_error(py::int_(ENOENT), "No existe la clave del registro", full_key);
    case Failure::no_value:
      raise_os_error(py::int_(ENOENT), "No existe el valor del registro", full_value);
    case Failure::denied:
      raise_os_error(py::int_(EACCES), "Sin permiso para leer la clave del registro", full_key);
    case Failure::not_text:
      brenk::py::raise_error(PyExc_OSError, "El valor del registro " + full_value + " no es un texto");
    default:
      brenk::py::raise_error(PyExc_OSError, "No se puede leer el valor del registro " + full_value + ": " +
                                                text.code.message());
  }
}

}  // namespace libbrenk::registry
