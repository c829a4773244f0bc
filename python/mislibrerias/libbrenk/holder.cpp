// confsage50: the settings holder over configsql.ini, and its connection
// data `datos`.
#include "brenk/py/settings_file.h"
#include "brenk/py/settings_holder.h"
#include "libbrenk.h"
#include "settings.h"

namespace py = pybind11;

namespace libbrenk {

std::string module_name = "mislibrerias.libbrenk";

namespace {

void construct(py::object self) {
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

// Every option of the model, as the parser has it now, into the existing
// `datos`; the password in clear.
void actualizar(py::object self) { brenk::py::read_model_options(self, self.attr("datos"), "password"); }

}  // namespace

void define_confsage50(py::module_& m) {
  py::dict body;
  body["__module__"] = m.attr("__name__");
  body["__doc__"] = "SystemSettings de la conexión con la contabilidad (configsql.ini) y sus datos de conexión.";
  py::object cls = py::module_::import("builtins").attr("type")("confsage50", py::tuple(), body);
  // pybind11 takes a function named "__init__" for a constructor of its own
  // classes: this one is bound as a method of the plain class by hand.
  py::cpp_function init(&construct, py::name("construir"), py::arg("self"),
                        "Carga configsql.ini, completa lo que falte y llena datos.");
  cls.attr("__init__") = py::reinterpret_steal<py::object>(PyInstanceMethod_New(init.ptr()));
  cls.attr("actualizar") = py::cpp_function(&actualizar, py::name("actualizar"), py::is_method(cls),
                                            "Toma de nuevo en datos las seis opciones del modelo.");
  m.attr("confsage50") = cls;
}

void delete_settings_file() {
  try {
    py::module_::import("os").attr("remove")(kSettingsFile);
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_FileNotFoundError)) throw;
  }
}

py::object new_holder() { return py::module_::import(module_name.c_str()).attr("confsage50")(); }

}  // namespace libbrenk
