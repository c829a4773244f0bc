// confsage50: the settings holder over configsql.ini, and its connection
// data `datos`.
#include "brenk/py/console.h"
#include "brenk/py/settings_file.h"
#include "libbrenk.h"
#include "settings.h"

namespace py = pybind11;

namespace libbrenk {

std::string module_name = "mislibrerias.libbrenk";

namespace {

// Section SQL with its six options, in this order; the password's default
// in protected form.
py::list model(const std::string& default_password) {
  py::dict sql;
  sql["direccion_servidor"] = "";
  sql["nombre_usuario"] = "sa";
  sql["password"] = default_password;
  sql["driver_servidor"] = "ODBC Driver 11 for SQL Server";
  sql["terminal"] = "";
  sql["comunes"] = "";
  py::dict element;
  element[kSection] = sql;
  py::list modelo;
  modelo.append(element);
  return modelo;
}

void construct(py::object self) {
  const auto settings = load_settings();
  self.attr("ficheroini") = kSettingsFile;
  py::object parser = py::module_::import("configparser").attr("ConfigParser")();
  brenk::py::read_settings(parser, kSettingsFile);
  self.attr("configparser") = parser;
  self.attr("modelo") = model(settings.protected_text("password_defecto"));
  // A password an earlier run wrote in the clear is stored protected from
  // this rewrite on; it reads back the same.
  brenk::py::protect_secret_option(parser, kSettingsFile, kSection, "password");
  self.attr("lnuevo") = py::module_::import("mislibrerias.libbrenkconfig").attr("manejoini")(self);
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
