// SAGE50year and extraregsql: the fiscal-year databases listed in the
// common-data database's table ejercici.
#include "brenk/py/console.h"
#include "dialogs.h"
#include "libbrenk.h"

namespace py = pybind11;

namespace libbrenk {
namespace {

// A database name as a T-SQL delimited identifier: it can only ever name a
// database, whatever it holds.
std::string delimited(const py::object& name) {
  if (!py::isinstance<py::str>(name)) throw py::type_error("comunes debe ser un texto");
  const auto length = py::len(name);
  if (length < 1 || length > 128)
    throw py::value_error("comunes debe tener de 1 a 128 caracteres (tiene " + std::to_string(length) + ")");
  // Doubling each closing bracket keeps it inside the identifier: a]b becomes [a]]b]. Going byte
  // by byte works because in UTF-8 no part of a longer character equals "]".
  std::string out = "[";
  for (char c : name.cast<std::string>()) {
    out += c;
    if (c == ']') out += ']';
  }
  return out + "]";
}

py::object first_four(const py::object& name) { return name[py::slice(py::int_(0), py::int_(4), py::none())]; }

// A row's year: its name's first four characters, read as a decimal number.
long long year_of(const py::object& name) {
  return py::module_::import("builtins").attr("int")(first_four(name)).cast<long long>();
}

py::object stripped(const py::object& name) { return name.attr("strip")(); }

}  // namespace

py::object SAGE50year(py::object cursor, py::object comunes, py::object database_year, py::object lduda,
                      py::object ltabla) {
  cursor.attr("execute")("SELECT ruta FROM " + delimited(comunes) + ".dbo.ejercici");
  py::object current_year = py::module_::import("time").attr("strftime")("%Y");

  // The selectors "", "+" and "-" are at most one character long and so skip the question; a year
  // such as "2023" is asked about when it is not the current one and lduda is true.
  if (current_year.not_equal(database_year) && py::len(database_year) > 2 && py::bool_(lduda)) {
    if (!py::isinstance<py::str>(database_year)) throw py::type_error("database_year debe ser un texto");
    if (!dialogs::year_confirmed(database_year.cast<std::string>())) brenk::py::exit_program();
  }

  py::list rows = cursor.attr("fetchall")();
  if (rows.empty()) throw py::value_error("la tabla ejercici de " + delimited(comunes) + " no tiene filas");
  auto name_of = [](py::handle row) -> py::object { return row[py::int_(0)]; };
  // One below the first row's year, so that this row itself can win for "+". Years 2022, 2024,
  // 2023 start from 2021 and move it to 2022, then 2024; 2023 is not greater, so the 2024 name
  // stays.
  long long yearanterio = year_of(name_of(rows[0])) - 1;

  const std::string selector = py::isinstance<py::str>(database_year) ? database_year.cast<std::string>() : "";
  // selector is also empty when database_year is not a text, so the type is tested again before
  // listing every name.
  if (py::isinstance<py::str>(database_year) && selector.empty()) {
    py::list all;
    for (py::handle row : rows) all.append(stripped(name_of(row)));
    return all;
  }

  py::object result = py::str("");
  for (py::handle row : rows) {
    py::object name = name_of(row);
    if (selector == "+" || selector == "-") {
      long long year = year_of(name);
      if (selector == "+" ? year > yearanterio : year < yearanterio) {
        result = stripped(name);
        yearanterio = year;
      }
    } else if (first_four(name).equal(database_year)) {
      // The loop goes on after a match: when several names share the year, the last row wins, and
      // without a match result stays an empty text.
      result = stripped(name);
    }
  }
  if (py::bool_(ltabla)) {
    py::list one;
    one.append(result);
    return one;
  }
  return result;
}

py::list extraregsql(py::object /*cursor*/) {
  brenk::py::say(" no va");
  return py::list();
}

}  // namespace libbrenk
