// conexionsql: the ODBC connection through pyodbc, with the fallback on the
// first installed SQL Server driver and the verification window.
#include "odbc_connection.h"

#include "brenk/py/console.h"
#include "brenk/tk_py.h"
#include "dialogs.h"
#include "libbrenk.h"

namespace py = pybind11;

namespace libbrenk {
namespace {

std::string braced(const std::string& value) {
  std::string out = "{";
  for (char c : value) {
    out += c;
    if (c == '}') out += '}';
  }
  return out + "}";
}

std::string text_entry(const py::object& datos, const char* key) {
  py::object value = datos[key];
  if (!py::isinstance<py::str>(value))
    throw py::type_error(std::string("datos['") + key + "'] debe ser un texto");
  return value.cast<std::string>();
}

// The connection, or the error of the attempt (an ordinary exception; a
// program end or an interrupt goes through).
struct Attempt {
  py::object connection;
  std::optional<py::error_already_set> error;
};

Attempt connect(const py::module_& pyodbc, const std::string& connection_string) {
  // pyodbc lets go of the GIL while the driver connects.
  try {
    return {pyodbc.attr("connect")(connection_string), std::nullopt};
  } catch (py::error_already_set& e) {
    if (!brenk::py::is_failure(e)) throw;
    return {py::none(), e};
  }
}

// The first installed driver whose name ends with " for SQL Server", or "".
std::string fallback_driver(const py::module_& pyodbc) {
  const std::string ending = " for SQL Server";
  for (py::handle name : pyodbc.attr("drivers")()) {
    std::string n = py::str(name);
    if (n.ends_with(ending)) return n;
  }
  return {};
}

}  // namespace

std::string odbc_value(const std::string& value) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  bool plain = value.find_first_of(";{}") == std::string::npos;
  if (!value.empty() && (blank(value.front()) || blank(value.back()))) plain = false;
  return plain ? value : braced(value);
}

std::string connection_string(const std::string& driver, const std::string& server, const std::string& login,
                              const std::string& password) {
  return "DRIVER=" + braced(driver) + ";SERVER=" + odbc_value(server) + ";UID=" + odbc_value(login) +
         ";PWD=" + odbc_value(password);
}

py::object conexionsql(py::object datos) {
  const std::string driver = text_entry(datos, "driver_servidor");
  const std::string server = text_entry(datos, "direccion_servidor");
  const std::string login = text_entry(datos, "nombre_usuario");
  const std::string password = text_entry(datos, "password");
  auto pyodbc = py::module_::import("pyodbc");

  Attempt first = connect(pyodbc, connection_string(driver, server, login, password));
  if (!first.error) return first.connection;

  // The configured driver failed, silently: try the first SQL Server driver.
  const std::string fallback = fallback_driver(pyodbc);
  if (fallback.empty()) {
    brenk::tkpy::popup({"No suitable driver found. Cannot connect. ", "DRIVER={};SERVER=" + server + ";UID=" + login});
    brenk::py::exit_program();
  }
  Attempt second = connect(pyodbc, connection_string(fallback, server, login, password));
  if (!second.error) return second.connection;

  const std::string why = py::str(second.error->value());
  if (!dialogs::verification_retry(fallback, server, login, why)) brenk::py::exit_program();

  // "Si": start the configuration over, within this call.
  delete_settings_file();
  try {
    return conexiondatosini(py::none())[1];
  } catch (py::error_already_set& e) {
    if (!brenk::py::is_failure(e)) throw;
    brenk::py::say("algo va mal con el configsql");
    const std::string text =
        "No se pudo abrir la conexión con la contabilidad al rehacer la configuración de " + std::string(kSettingsFile);
    py::raise_from(e, PyExc_ConnectionError, text.c_str());
    throw py::error_already_set();
  }
}

}  // namespace libbrenk
