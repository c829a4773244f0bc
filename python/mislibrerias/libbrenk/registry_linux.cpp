// The registry's stand-in on Linux: the ini file that ajustes.ini names,
// read through configparser (see registry.h).
#include <pybind11/pybind11.h>

#include "brenk/py/console.h"
#include "brenk/py/settings_file.h"
#include "registry.h"
#include "accounting_settings.h"

namespace py = pybind11;

namespace libbrenk::registry {

brenk::registry::LocalMachine local_machine() {
  brenk::registry::LocalMachine machine;
  const std::string file = load_settings().text("fichero_registro");
  if (file.empty()) return machine;
  // Read as every settings file is: one that does not exist is an empty
  // registry, any other failure raises its OSError, naming the file.
  auto data = brenk::py::settings_bytes(file);
  if (!data) return machine;
  // Values are taken literally, as the registry holds them.
  auto configparser = py::module_::import("configparser");
  py::object store = configparser.attr("ConfigParser")(py::arg("interpolation") = py::none());
  try {
    store.attr("read_file")(py::module_::import("io").attr("StringIO")(brenk::py::windows_text(py::bytes(*data)),
                                                                      py::arg("newline") = py::none()),
                            py::arg("source") = file);
  } catch (py::error_already_set& e) {
    if (!e.matches(configparser.attr("Error").ptr())) throw;
    std::string why = py::str(e.value());
    brenk::py::raise_error(PyExc_OSError, "No se puede leer el registro en " + file + ": " + why);
  }
  for (py::handle section : store.attr("sections")())
    for (py::handle item : store.attr("items")(section, py::arg("raw") = true)) {
      auto pair = item.cast<py::tuple>();
      machine.add(py::str(section).cast<std::string>(), pair[0].cast<std::string>(), pair[1].cast<std::string>());
    }
  return machine;
}

}  // namespace libbrenk::registry
