// confsage50: the settings holder over configsql.ini, and its connection
// data `datos`.
#include "brenk/py/settings_file.h"
#include "brenk/py/settings_holder.h"
#include "libbrenk.h"
#include "accounting_settings.h"

namespace py = pybind11;

namespace libbrenk {

std::string module_name = "mislibrerias.libbrenk";

void construct_holder(py::object self) {
  const auto settings = load_settings();
  py::object parser = brenk::py::settings_parser(kSettingsFile);
  // The password's default in protected form; a password an earlier run
  // wrote in the clear is stored protected from this rewrite on, and reads
  // back the same.
  const std::string password = settings.protected_text("password_defecto");
  brenk::py::build_holder(self, kSettingsFile, parser,
                          {{kSection,
                            {{"direccion_servidor", ""},
                             {"nombre_usuario", "sa"},
                             {"password", password, true},
                             {"driver_servidor", "ODBC Driver 11 for SQL Server"},
                             {"terminal", ""},
                             {"comunes", ""}}}});
  self.attr("datos") = py::dict();
  self.attr("actualizar")();
}

void actualizar(py::object self) { brenk::py::read_model_options(self, self.attr("datos"), "password"); }

void delete_settings_file() {
  try {
    py::module_::import("os").attr("remove")(kSettingsFile);
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_FileNotFoundError)) throw;
  }
}

py::object new_holder() { return py::module_::import(module_name.c_str()).attr("confsage50")(); }

}  // namespace libbrenk
