#include "record.h"

#include <optional>

#include "brenk/htmlpage.h"

namespace py = pybind11;

namespace firmscout {
namespace {

bool blank_only(const std::string& s) {
  return s.find_first_not_of(" \t\n\r\f") == std::string::npos;
}

// The label shown beside a value: the text met first when walking back from
// the value in document order. Blank text between cells and comments are
// markup layout, not labels, and are passed over, so a page reads the same
// compact or laid out on several lines. None when an element comes first
// (the value has no text label).
std::optional<std::string> label_before(const brenk::html::Node& value) {
  for (auto n = value.previous_in_document(); n; n = n->previous_in_document()) {
    using Type = brenk::html::Node::Type;
    switch (n->type()) {
      case Type::Text: {
        std::string text = n->text();
        if (!blank_only(text)) return text;
        break;
      }
      case Type::Comment:
      case Type::Other: break;
      case Type::Element: return std::nullopt;
    }
  }
  return std::nullopt;
}

py::object labelled(const py::dict& record, const char* label) {
  return record.contains(label) ? py::object(record[label]) : py::object(py::none());
}

py::object upper_or_none(const py::object& v) {
  return v.is_none() ? v : py::object(v.attr("upper")());
}

// The street part of the address: a foreign address ends before the town as
// written; a Spanish one before ", " and the town, compared in lower case.
void cut_address(py::dict& record) {
  py::object direccion = record["Direccion"];
  if (direccion.is_none() || py::len(direccion) == 0) return;
  py::str domicilio = record["Domicilio Social"];
  py::object poblacion = record["Poblacion"];
  py::object found;
  py::str head = domicilio[py::slice(0, 6, 1)];
  if (!head.attr("lower")().equal(py::str("españa"))) {
    record["Pais"] = py::str("");
    if (!poblacion.is_none()) found = direccion.attr("find")(poblacion);
  } else if (!poblacion.is_none()) {
    found = direccion.attr("lower")().attr("find")(py::str(", ") + poblacion.attr("lower")());
  }
  // An empty town would "occur" at the start and wipe the address.
  if (!found || py::len(poblacion) == 0) return;
  long long at = found.cast<long long>();
  if (at >= 0) record["Direccion"] = direccion[py::slice(0, at, 1)];
}

}  // namespace

py::dict record_from_page(std::string_view page_bytes, const std::string& url, const py::str& razon_social) {
  std::optional<brenk::html::Page> page;
  try {
    page.emplace(page_bytes);
  } catch (const brenk::html::ParseError& e) {
    throw py::value_error(std::string("página ilegible: ") + e.what());
  }

  py::dict record;
  if (auto content = page->element_by_id("div", "content-inner")) {
    for (const auto& value : content->descendants_with_class("td-datos-externos")) {
      auto label = label_before(value);
      if (!label) continue;
      // A repeated label keeps its first position and takes the later value.
      record[py::str(*label)] = py::str(value.text());
    }
  }
  record["webeinform"] = py::str(url);

  record["Razón Social"] = record.contains("Razón Social") ? py::object(record["Razón Social"]) : py::object(razon_social);
  record["Poblacion"] = upper_or_none(labelled(record, "Localidad"));
  record["Provincia"] = upper_or_none(labelled(record, "Provincia"));
  record["Codpost"] = labelled(record, "Código postal");
  record["Cif"] = labelled(record, "CIF");
  record["Email"] = labelled(record, "Email");
  record["Pais"] = py::str("España");
  py::object domicilio = labelled(record, "Domicilio Social");
  record["Direccion"] = domicilio.is_none() ? domicilio : py::object(domicilio[py::slice(7, 57, 1)]);
  cut_address(record);
  return record;
}

}  // namespace firmscout
