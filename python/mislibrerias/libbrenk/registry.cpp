// Reading a registry value, failures raised as the Windows registry's own
// (see registry.h).
#include "registry.h"

#include <pybind11/pybind11.h>

#include <cerrno>

#include "brenk/py/console.h"

namespace py = pybind11;
using brenk::registry::Failure;

namespace libbrenk::registry {

std::string read_text(const std::string& key, const std::string& name) {
  const brenk::registry::Text text = local_machine().read_text(key, name);
  if (text) return text.value;
  const std::string full_key = "HKEY_LOCAL_MACHINE\\" + key;
  const std::string full_value = full_key + "\\" + name;
  // No case has a break, since each raise call leaves by exception. ENOENT surfaces in Python as
  // FileNotFoundError and EACCES as PermissionError, both still caught as OSError.
  switch (text.failure) {
    case Failure::no_key:
      brenk::py::raise_os_error(ENOENT, "No existe la clave del registro", py::str(full_key));
    case Failure::no_value:
      brenk::py::raise_os_error(ENOENT, "No existe el valor del registro", py::str(full_value));
    case Failure::denied:
      brenk::py::raise_os_error(EACCES, "Sin permiso para leer la clave del registro", py::str(full_key));
    case Failure::not_text:
      brenk::py::raise_error(PyExc_OSError, "El valor del registro " + full_value + " no es un texto");
    default:
      brenk::py::raise_error(PyExc_OSError, "No se puede leer el valor del registro " + full_value + ": " +
                                                text.code.message());
  }
}

}  // namespace libbrenk::registry
