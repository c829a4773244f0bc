// api_bs4.firmscout: company lookup in the public company directory.
#include <pybind11/pybind11.h>

#include "brenk/tk_py.h"
#include "fetch.h"
#include "lookup.h"

namespace py = pybind11;

// Binds the lookup and the page types. No class here is given a constructor, so Python code gets
// its instances from calls: an HTMLResponse from get_request, an HTML from its html property and
// Elements from find().
PYBIND11_MODULE(firmscout, m) {
  m.doc() = "Company lookup in the public company directory.";
  brenk::tkpy::start_module(m);

  // find() appends elements to a Python list, which works only for a type registered here; without
  // this the append would throw.
  py::class_<firmscout::PageElement>(m, "Element", "An element of a fetched page.")
      .def_property_readonly("attrs", &firmscout::element_attributes, "Attribute map, in markup order.")
      .def_property_readonly(
          "text", &firmscout::element_text,
          "The element's own text: what comes before its first child element; None when nothing does.");

  py::class_<firmscout::Html>(m, "HTML", "The parsed page of an answer.")
      .def("find", &firmscout::Html::find, py::arg("selector"),
           "All elements of that name (a bare element name such as \"a\"), in page order.");

  // Each read of html makes a new HTML object over the same shared bytes, and each read of content
  // copies the page into a new bytes object. After close() the first raises ValueError and the
  // second is empty.
  py::class_<firmscout::HtmlResponse>(m, "HTMLResponse", "A page answered with status 200.")
      .def_property_readonly("status_code", &firmscout::HtmlResponse::status_code)
      .def_property_readonly("url", &firmscout::HtmlResponse::url, "The page's final address.")
      .def_property_readonly("content", &firmscout::HtmlResponse::content, "The raw page bytes.")
      .def_property_readonly("html", &firmscout::HtmlResponse::html, "The parsed page.")
      .def_property_readonly("closed", &firmscout::HtmlResponse::closed)
      .def("close", &firmscout::HtmlResponse::close, "Releases the page.");

  // The function bears the module's own name, so callers reach it as firmscout.firmscout.
  m.def("firmscout", &firmscout::lookup, py::arg("que"),
        "Looks a company up by name: search, choice window when several match, and the company "
        "record of the chosen one (an empty dict when nothing was found or chosen).");
  m.def("get_request", &firmscout::get_request, py::arg("url"), py::arg("render") = false,
        "GET of a page: the answer when the server says 200, None otherwise. A request that "
        "fails or runs out of time raises ConnectionError.");
  // Sends no request and opens no window, so a measurement covers just the parsing and the
  // building of the record.
  m.def("_record_from_page", &firmscout::record_of_page, py::arg("page"), py::arg("url"), py::arg("que"),
        "The company record of record-page bytes (for measurements).");
}
