// api_bs4.firmscout: company lookup in the public company directory.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "brenk/py/console.h"
#include "brenk/tk_py.h"
#include "choice.h"
#include "fetch.h"
#include "record.h"
#include "search.h"

namespace py = pybind11;
using namespace firmscout;

namespace {

py::object get_request(const std::string& url, bool render) {
  // Script rendering is not offered: such a call answers none, as it always has.
  if (render) return py::none();
  auto answer = fetch_page(url, Settings::load());
  if (!answer) return py::none();
  return py::cast(std::move(*answer));
}

py::dict lookup(const py::str& que) {
  const Settings settings = Settings::load();
  const Query query = read_query(que);
  if (settings.directory.empty()) {
    brenk::py::say("Búsqueda de empresa omitida: falta la dirección del directorio (directorio) en ajustes.ini");
    return py::dict();
  }

  auto search = fetch_page(search_address(settings, query.normalised), settings);
  if (!search) return py::dict();
  Candidates candidates = qualifying_candidates(*search, query);
  search->close();

  std::string address;
  if (candidates.size() == 0) return py::dict();
  if (candidates.size() == 1) {
    address = candidates.listaresultado.front();
  } else {
    auto chosen = choose_address(candidates);
    if (!chosen) return py::dict();
    address = *chosen;
  }

  auto page = fetch_page(address, settings);
  if (!page) return py::dict();
  py::dict record = record_from_page(page->raw_content(), address, query.normalised);
  page->close();
  return record;
}

py::dict record_for_bench(const py::bytes& page, const std::string& url, const py::str& que) {
  return record_from_page(std::string_view(page), url, read_query(que).normalised);
}

}  // namespace

PYBIND11_MODULE(firmscout, m) {
  m.doc() = "Company lookup in the public company directory.";
  brenk::tkpy::start_module(m);

  py::class_<PageElement>(m, "Element", "An element of a fetched page.")
      .def_property_readonly(
          "attrs",
          [](const PageElement& e) {
            py::dict attrs;
            for (const auto& [k, v] : e.attributes) attrs[page_text(k)] = page_text(v);
            return attrs;
          },
          "Attribute map, in markup order.")
      .def_property_readonly(
          "text",
          [](const PageElement& e) -> py::object {
            return e.own_text ? py::object(page_text(*e.own_text)) : py::object(py::none());
          },
          "The element's own text: what comes before its first child element; None when nothing does.");

  py::class_<Html>(m, "HTML", "The parsed page of an answer.")
      .def("find", &Html::find, py::arg("selector"),
           "All elements of that name (a bare element name such as \"a\"), in page order.");

  py::class_<HtmlResponse>(m, "HTMLResponse", "A page answered with status 200.")
      .def_property_readonly("status_code", &HtmlResponse::status_code)
      .def_property_readonly("url", &HtmlResponse::url, "The page's final address.")
      .def_property_readonly("content", &HtmlResponse::content, "The raw page bytes.")
      .def_property_readonly("html", &HtmlResponse::html, "The parsed page.")
      .def_property_readonly("closed", &HtmlResponse::closed)
      .def("close", &HtmlResponse::close, "Releases the page.");

  m.def("firmscout", &lookup, py::arg("que"),
        "Looks a company up by name: search, choice window when several match, and the company "
        "record of the chosen one (an empty dict when nothing was found or chosen).");
  m.def("get_request", &get_request, py::arg("url"), py::arg("render") = false,
        "GET of a page: the answer when the server says 200, None otherwise. A request that "
        "fails or runs out of time raises ConnectionError.");
  m.def("_record_from_page", &record_for_bench, py::arg("page"), py::arg("url"), py::arg("que"),
        "The company record of record-page bytes (for measurements).");
}
