#include "record.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "brenk/htmlpage.h"
#include "brenk/py/console.h"
#include "fetch.h"

namespace py = pybind11;

namespace firmscout {
namespace {

bool blank_only(std::string_view s) {
  return s.find_first_not_of(" \t\n\r\f") == std::string_view::npos;
}

// The labelled fields of a record page, read in one pass: every element of
// class "td-datos-externos" inside the first division "content-inner",
// with the text of all its descendants, under the label shown beside it.
// The label is the text met first when walking back from the value in
// document order; blank text and comments between cells are markup layout,
// not labels, and are passed over, so a page reads the same compact or laid
// out on several lines. A value with an element first (no text label) is
// left out. The read ends where the division ends.
class LabelledFields : public brenk::html::Handler {
 public:
  std::vector<std::pair<std::string, std::string>> fields;  // in page order, repeats kept

  void start_element(std::string_view name, const brenk::html::Attributes& attributes) override {
    end_text_node();
    if (inside_) {
      auto cls = attributes.get("class");
      if (cls && brenk::html::has_class(*cls, "td-datos-externos") && label_) {
        fields.emplace_back(std::move(*label_), std::string());
        open_.push_back({fields.size() - 1, depth_});
      }
    } else if (!seen_ && name == "div" && attributes.get("id") == "content-inner") {
      inside_ = seen_ = true;
      container_depth_ = depth_;
    }
    label_.reset();  // an element comes between any earlier text and what follows
    ++depth_;
  }

  void end_element(std::string_view) override {
    end_text_node();
    --depth_;
    while (!open_.empty() && open_.back().depth == depth_) open_.pop_back();
    if (inside_ && depth_ == container_depth_) {
      inside_ = false;
      stop();
    }
  }

  void text(std::string_view piece) override {
    if (!inside_) return;
    node_.append(piece);
    in_node_ = true;
    for (const auto& value : open_) fields[value.field].second.append(piece);
  }

  void other_node() override { end_text_node(); }

 private:
  void end_text_node() {
    if (!in_node_) return;
    if (!blank_only(node_)) label_ = node_;
    node_.clear();
    in_node_ = false;
  }

  struct Open {
    size_t field;  // its entry in `fields`
    int depth;     // where its element stands
  };
  bool seen_ = false, inside_ = false, in_node_ = false;
  int depth_ = 0, container_depth_ = 0;
  std::string node_;                  // the text node being read
  std::optional<std::string> label_;  // the last text that may label a value
  std::vector<Open> open_;            // value elements not yet ended
};

py::object labelled(const py::dict& record, const char* label) {
  return record.contains(label) ? py::object(record[label]) : py::object(py::none());
}

py::object upper_or_none(const py::object& v) {
  return v.is_none() ? v : py::object(v.attr("upper")());
}

// The street part of the address: a foreign address ends before the town as
// written; a Spanish one before ", " and the town, compared in lower case.
void cut_address(py::dict& record) {
  py::object street = record["Direccion"];
  if (street.is_none() || py::len(street) == 0) return;
  py::str registered_address = record["Domicilio Social"];
  py::object town = record["Poblacion"];
  py::object found;
  py::str country = registered_address[py::slice(0, 6, 1)];
  if (!country.attr("lower")().equal(py::str("españa"))) {
    record["Pais"] = py::str("");
    if (!town.is_none()) found = street.attr("find")(town);
  } else if (!town.is_none()) {
    found = street.attr("lower")().attr("find")(py::str(", ") + town.attr("lower")());
  }
  // An empty town would "occur" at the start and wipe the address.
  if (!found || py::len(town) == 0) return;
  long long at = found.cast<long long>();
  if (at >= 0) record["Direccion"] = street[py::slice(0, at, 1)];
}

}  // namespace

py::dict record_from_page(std::string_view page_bytes, const std::string& url, const py::str& fallback_name) {
  LabelledFields page;
  brenk::py::unlocked([&] { brenk::html::read(page_bytes, page); });
  py::dict record;
  // A repeated label keeps its first position and takes the later value.
  for (const auto& [label, value] : page.fields) record[page_text(label)] = page_text(value);
  record["webeinform"] = py::str(url);

  if (!record.contains("Razón Social")) record["Razón Social"] = fallback_name;
  record["Poblacion"] = upper_or_none(labelled(record, "Localidad"));
  record["Provincia"] = upper_or_none(labelled(record, "Provincia"));
  record["Codpost"] = labelled(record, "Código postal");
  record["Cif"] = labelled(record, "CIF");
  record["Email"] = labelled(record, "Email");
  record["Pais"] = py::str("España");
  // The registered address past its first seven characters ("España" and
  // a blank), 50 at most.
  py::object registered_address = labelled(record, "Domicilio Social");
  record["Direccion"] =
      registered_address.is_none() ? registered_address : py::object(registered_address[py::slice(7, 57, 1)]);
  cut_address(record);
  return record;
}

}  // namespace firmscout
