// The registry stand-in: a read-only ini store (see registry.h).
#include <pybind11/pybind11.h>

#include <cerrno>

#include "brenk/py/host.h"
#include "brenk/py/settings_file.h"
#include "registry.h"
#include "settings.h"

namespace py = pybind11;

namespace libbrenk::registry {
namespace {

[[noreturn]] void not_found(const std::string& what, const std::string& path) {
  py::object error = py::reinterpret_borrow<py::object>(PyExc_FileNotFoundError)(ENOENT, what, path);
  PyErr_SetObject(PyExc_FileNotFoundError, error.ptr());
  throw py::error_already_set();
}

// Key paths compare as the registry compares them: without regard to case,
// with either slash and without separators at the ends.
std::string key_form(const std::string& key) {
  std::string out = py::str(py::str(key).attr("casefold")());
  for (char& c : out)
    if (c == '/') c = '\\';
  auto b = out.find_first_not_of('\\');
  auto e = out.find_last_not_of('\\');
  return b == std::string::npos ? std::string() : out.substr(b, e - b + 1);
}

}  // namespace

std::string read_text(const std::string& key, const std::string& name) {
  const std::string file = load_settings().text("fichero_registro");
  const std::string full_key = "HKEY_LOCAL_MACHINE\\" + key;
  if (file.empty()) not_found("No existe la clave del registro", full_key);
  py::bytes data;
  try {
    brenk::py::use_file(py::module_::import("builtins").attr("open")(file, "rb"),
                        [&](const py::object& f) { data = f.attr("read")(); });
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_FileNotFoundError)) throw;  // no right to read it: the registry's PermissionError
    not_found("No existe la clave del registro", full_key);
  }
  // Values are taken literally, as the registry holds them.
  auto configparser = py::module_::import("configparser");
  py::object store = configparser.attr("ConfigParser")(py::arg("interpolation") = py::none());
  try {
    store.attr("read_file")(py::module_::import("io").attr("StringIO")(brenk::py::windows_text(data),
                                                                      py::arg("newline") = py::none()),
                            py::arg("source") = file);
  } catch (py::error_already_set& e) {
    if (!e.matches(configparser.attr("Error").ptr())) throw;
    std::string why = py::str(e.value());
    brenk::py::raise_error(PyExc_OSError, "No se puede leer el registro en " + file + ": " + why);
  }
  for (py::handle section : store.attr("sections")()) {
    if (key_form(py::str(section)) != key_form(key)) continue;
    py::object value = store.attr("get")(section, name, py::arg("fallback") = py::none());
    if (value.is_none()) not_found("No existe el valor del registro", full_key + "\\" + name);
    return py::str(value);
  }
  not_found("No existe la clave del registro", full_key);
}

}  // namespace libbrenk::registry
