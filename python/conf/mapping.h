// The free-field mapping (camposlibres) and its window
// (conf.unircamposlibre).
//
// The mapping text is a sequence of entries, each a blank, a double-quoted
// "id|type|key" and " , ": a text the host's ast.literal_eval reads back as
// a sequence of texts. Aplicar puts the entries joined in the window before
// the stored text and wraps the whole in one blank each side; a stored text
// in another form is first written as entries, so that what Aplicar leaves is
// always entries.
//
// Needs the GIL (released while the window waits).
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <vector>

namespace conf {

struct MappingEntry {
  pybind11::str id;    // the CRM custom field's identifier
  pybind11::str type;  // its type
  pybind11::str key;   // the company-record key
};

// One entry as the mapping text holds it.
std::string mapping_entry(const std::string& id, const std::string& type, const std::string& key);

// The entries of a stored mapping text: none for an empty or blank text;
// nullopt when the text does not read back as a sequence of texts of three
// "|"-separated parts, each of which an entry can hold.
std::optional<std::vector<MappingEntry>> read_mapping(pybind11::handle text);

// Shows the mapping window over the holder's listalibre, libreteamleader,
// jsoneinforma and presentacioncamposlibre; returns the display text on
// every way out. Only Aplicar changes cvariables["camposlibres"].
pybind11::object unircamposlibre(pybind11::object self);

}  // namespace conf
