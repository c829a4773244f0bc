/*
 * Completes a settings holder's parser from its defaults model and saves it, and reads the model's
 * options back as one flat dict. Both functions walk the same nesting, from the model's list to
 * sections to options, and meet only in the holder's attributes.
 */
#include "merge.h"

#include <utility>
#include <vector>

#include "brenk/py/console.h"
#include "brenk/py/settings_file.h"

namespace py = pybind11;

namespace libbrenkconfig {
namespace {

// The (key, value) pairs of any mapping, in its order; another shape of
// model fails with the host's own error.
std::vector<std::pair<py::object, py::object>> entries(py::handle mapping) {
  std::vector<std::pair<py::object, py::object>> out;
  for (py::handle item : mapping.attr("items")()) {
    auto pair = py::reinterpret_borrow<py::tuple>(item);
    out.emplace_back(pair[0], pair[1]);
  }
  return out;
}

}  // namespace

bool manejoini(py::object self, std::optional<std::string> enc) {
  bool flag = false;
  py::object parser = self.attr("configparser");
  for (py::handle element : self.attr("modelo")) {
    for (auto [section, options] : entries(element)) {
      if (!py::bool_(parser.attr("has_section")(section))) parser.attr("add_section")(section);
      for (auto [option, value] : entries(options)) {
        // Only None counts as missing: an option present with empty text keeps it, and the default
        // is not applied.
        if (parser.attr("get")(section, option, py::arg("fallback") = py::none()).is_none()) {
          parser.attr("set")(section, option, value);
          // A section added without options leaves the flag false.
          flag = true;
        }
      }
    }
  }
  // The write runs even when nothing was added. If it fails with one of the two errors below, the
  // parser keeps the merged values and the flag is still returned.
  try {
    brenk::py::write_settings(parser, self.attr("ficheroini"), enc.value_or("utf-8"));
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_OSError) && !e.matches(PyExc_UnicodeError)) throw;
    // print(text, error): the text, a blank, then the error's own text.
    brenk::py::say("No se grabo fichero config  " + std::string(py::str(e.value())));
  }
  return flag;
}

py::dict actualizar_variables(py::object self) {
  py::dict variables;
  py::object parser = self.attr("configparser");
  for (py::handle element : self.attr("modelo")) {
    for (auto [section, options] : entries(element)) {
      for (auto [option, value] : entries(options)) {
        (void)value;
        // Sections are dropped from the result, so when two hold an option of the same name, the
        // later one in the model wins.
        variables[option] = parser.attr("get")(section, option, py::arg("fallback") = py::none());
      }
    }
  }
  return variables;
}

}  // namespace libbrenkconfig
