/*
 * Turns Python values into the text and content type of a request body, through the host's json
 * module or as URL-encoded form fields. values_as_given picks the form by the value's type and
 * hands maps and pairs to form_body.
 */
#include "request_body.h"

#include <utility>
#include <vector>

#include "brenk/http.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace crmgate {
namespace {

py::module_ json() { return py::module_::import("json"); }

std::string field_text(py::handle v) {
  // Bytes are taken as they are; str() would give their printed form, b'...'.
  if (py::isinstance<py::bytes>(v)) return v.cast<std::string>();
  return py::str(v).cast<std::string>();
}

}  // namespace

Body json_body(py::handle value) {
  return {json().attr("dumps")(value, "allow_nan"_a = false).cast<std::string>(), "application/json"};
}

// Unlike json_body, lets NaN through, as json.dumps does by default.
Body json_text(py::handle value) { return {json().attr("dumps")(value).cast<std::string>(), nullptr}; }

Body form_body(py::handle fields) {
  // Iterating a map directly would give its keys alone, not pairs.
  py::object pairs = py::hasattr(fields, "items") ? fields.attr("items")() : py::reinterpret_borrow<py::object>(fields);
  std::vector<std::pair<std::string, std::string>> out;
  for (auto pair : pairs) {
    auto kv = py::reinterpret_borrow<py::sequence>(pair);
    // The type test comes first, so len is not asked of a non-sequence.
    if (!py::isinstance<py::sequence>(pair) || py::len(kv) != 2)
      throw py::value_error("los campos del formulario deben ser pares nombre, valor");
    py::object name = kv[0], values = kv[1];
    auto add = [&](py::handle v) {
      if (!v.is_none()) out.emplace_back(field_text(name), field_text(v));
    };
    // Text and bytes are iterable too, so they are caught first: "ab" stays one field, while
    // ("id", [7, 8]) gives id=7&id=8.
    if (py::isinstance<py::str>(values) || py::isinstance<py::bytes>(values) || !py::hasattr(values, "__iter__"))
      add(values);
    else
      for (auto v : values) add(v);
  }
  return {brenk::http::form_encode(out), "application/x-www-form-urlencoded"};
}

Body values_as_given(py::handle values) {
  if (values.is_none()) return {};
  if (py::isinstance<py::str>(values) || py::isinstance<py::bytes>(values))
    return {values.cast<std::string>(), nullptr};
  if (py::hasattr(values, "items") || py::isinstance<py::list>(values) || py::isinstance<py::tuple>(values))
    return form_body(values);
  throw py::type_error("teamlinkToCompany: values debe ser un mapa de campos o un texto");
}

}  // namespace crmgate
