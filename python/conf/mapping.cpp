#include "mapping.h"

#include <pybind11/stl.h>

#include <string_view>

#include "brenk/py/console.h"
#include "brenk/tk_py.h"
#include "brenk/toolkit.h"
#include "holder.h"

namespace py = pybind11;
namespace tk = brenk::tk;

namespace conf {
namespace {

// What no part of an entry may hold: a quote, a backslash, "|", a line end or
// a NUL would change what the stored text means when it is read back (a
// record key of a directory page could even add entries of its own).
constexpr std::string_view kBreaking("\"\\|\n\r\0", 6);

bool fits_entry(py::handle text) {
  if (!py::isinstance<py::str>(text)) return false;
  std::string s;
  try {
    s = text.cast<std::string>();
  } catch (py::cast_error&) {
    return false;
  }
  return s.find_first_of(kBreaking) == std::string::npos;
}

// Whether a text is in the form Aplicar writes: entries, each a
// double-quoted "id|type|key" and a comma, with any blanks around them.
bool in_entries_form(std::string_view text) {
  std::size_t i = 0;
  auto skip_blanks = [&] {
    while (i < text.size() && text[i] == ' ') ++i;
  };
  for (skip_blanks(); i < text.size(); skip_blanks()) {
    if (text[i] != '"') return false;
    const std::size_t close = text.find('"', i + 1);
    if (close == std::string_view::npos) return false;
    const std::string_view inside = text.substr(i + 1, close - i - 1);
    std::size_t bars = 0;
    for (char c : inside) {
      if (c == '|')
        ++bars;
      else if (kBreaking.find(c) != std::string_view::npos)
        return false;
    }
    if (bars != 2) return false;
    i = close + 1;
    skip_blanks();
    if (i == text.size() || text[i] != ',') return false;
    ++i;
  }
  return true;
}

// The stored mapping as Aplicar puts it after the entries joined: as it is
// when it is in the entries' form; a sequence written by hand in another
// form ("[...]") entry by entry, so that the joined entries before it do not
// change what it means; a text that reads as no entries at all, dropped.
std::string stored_after_joined(py::handle stored) {
  if (stored.is_none()) return {};
  if (py::isinstance<py::str>(stored)) {
    std::string text = py::str(stored);
    if (in_entries_form(text)) return text;
  }
  auto entries = read_mapping(stored);
  if (!entries) {
    brenk::py::say("camposlibres de config.ini no es una lista de campos asignados y se descarta: " +
                   std::string(py::str(stored)));
    return {};
  }
  std::string text;
  for (const MappingEntry& e : *entries) text += mapping_entry(e.id, e.type, e.key);
  return text;
}

tk::Strings texts(const py::list& items) {
  tk::Strings out;
  for (py::handle item : items) out.push_back(py::str(item));
  return out;
}

// The CRM labels on offer: those not mapped yet whose identifier and type
// can be written into an entry.
py::list offered_labels(const py::list& listalibre, const py::dict& libreteamleader) {
  py::list offered;
  for (py::handle label : listalibre) {
    py::object id_type = libreteamleader.attr("get")(label);
    if (id_type.is_none() || py::len(id_type) < 2) continue;
    if (fits_entry(id_type[py::int_(0)]) && fits_entry(id_type[py::int_(1)])) offered.append(label);
  }
  return offered;
}

// The record's keys, in its order, that can be written into an entry.
py::list offered_keys(const py::dict& record) {
  py::list offered;
  for (auto item : record) {
    py::handle key = item.first;
    if (fits_entry(key))
      offered.append(key);
    else
      brenk::py::say("Campo de la ficha no ofrecido para asignar (tiene comillas, \\, | o saltos de línea): " +
                     std::string(py::repr(key)));
  }
  return offered;
}

tk::Window mapping_window(const py::list& labels, const py::list& keys, const std::string& shown) {
  const tk::Pair list_size{35, 15};
  tk::Layout rows = {
      {tk::Column({{tk::Text(tr("Seleccione Campo TEAMLeader"))},
                   {tk::Listbox(texts(labels), {{"key", "-LIBRETEAM-"}, {"size", list_size}})}}),
       tk::VerticalSeparator(),
       tk::Column({{tk::Text(tr("Seleccione Campo disponible IA"))},
                   {tk::Listbox(texts(keys), {{"key", "-EI-"}, {"size", list_size}, {"enable_events", true}})}})},
      {tk::HorizontalSeparator()},
      {tk::Multiline(shown, {{"key", "-RES-"}, {"size", tk::Pair{78, 10}}, {"justification", "center"}})},
      {tk::HorizontalSeparator()},
      {tk::Button(tr("Unir"), {{"key", "-UNIR-"}, {"size", tk::Pair{10, 2}}, {"expand_x", true}})},
      {tk::HorizontalSeparator()},
      {tk::Button(tr("Aplicar"), {{"key", "-aplicar-"}, {"size", tk::Pair{15, 2}}}),
       tk::Button(tr("Cancelar"), {{"key", "-EXIT-"}, {"size", tk::Pair{10, 1}}})},
  };
  return tk::Window(tr("Asignar Campos disponibles"), std::move(rows),
                    {{"keep_on_top", true}, {"icon", window_icon()}});
}

}  // namespace

std::string mapping_entry(const std::string& id, const std::string& type, const std::string& key) {
  return " \"" + id + "|" + type + "|" + key + "\" , ";
}

std::optional<std::vector<MappingEntry>> read_mapping(py::handle text) {
  std::vector<MappingEntry> entries;
  if (text.is_none() || (py::isinstance<py::str>(text) && py::str(text).attr("strip")().cast<std::string>().empty()))
    return entries;
  if (!py::isinstance<py::str>(text)) return std::nullopt;
  py::object value;
  try {
    value = py::module_::import("ast").attr("literal_eval")(text);
  } catch (py::error_already_set& e) {
    if (!brenk::py::is_failure(e)) throw;
    return std::nullopt;
  }
  if (!py::isinstance<py::tuple>(value) && !py::isinstance<py::list>(value)) return std::nullopt;
  for (py::handle item : value) {
    if (!py::isinstance<py::str>(item)) return std::nullopt;
    py::list parts = item.attr("split")("|");
    if (parts.size() != 3) return std::nullopt;
    for (py::handle part : parts)
      if (!fits_entry(part)) return std::nullopt;
    entries.push_back({parts[0], parts[1], parts[2]});
  }
  return entries;
}

py::object unircamposlibre(py::object self) {
  py::list listalibre = self.attr("listalibre");
  py::dict libreteamleader = self.attr("libreteamleader");
  py::dict cvariables = self.attr("cvariables");
  std::string shown = py::str(self.attr("presentacioncamposlibre"));
  std::string joined;  // the entries joined in this window, in order

  tk::Window window = mapping_window(offered_labels(listalibre, libreteamleader),
                                     offered_keys(self.attr("jsoneinforma")), shown);
  for (;;) {
    tk::Event event = brenk::tkpy::read(window);
    if (event.closed() || event.name == "-EXIT-") break;
    if (event.name == "-aplicar-") {
      cvariables["camposlibres"] = " " + joined + stored_after_joined(cvariables.attr("get")("camposlibres")) + " ";
      break;
    }
    if (event.name != "-UNIR-") continue;
    auto label = first_selected(event, "-LIBRETEAM-");
    auto key = first_selected(event, "-EI-");
    if (!label || !key) {
      tk::Strings lines = {tr("Error"), tr("Debe seleccionar una columna en cada tabla")};
      brenk::tkpy::popup_error(std::move(lines), {{"keep_on_top", true}});
      continue;
    }
    py::object id_type = libreteamleader[py::str(*label)];
    shown += *label + " <-- NEW --> " + *key + "\n";
    joined += mapping_entry(py::str(id_type[py::int_(0)]), py::str(id_type[py::int_(1)]), *key);
    window.update("-RES-", {{"value", shown}});
    listalibre.attr("remove")(py::str(*label));
    window.update("-LIBRETEAM-", {{"values", texts(offered_labels(listalibre, libreteamleader))}});
  }
  window.close();
  return py::str(shown);
}

}  // namespace conf
