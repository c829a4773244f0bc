// The company record read from a record page.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>

namespace firmscout {

// The record of one record page: its labelled fields in page order, then
// "webeinform" (`url`), then the derived keys "Razón Social" (the page's, or
// `fallback_name` when the page has none), "Poblacion", "Provincia",
// "Codpost", "Cif", "Email", "Pais" and "Direccion". The page is read
// without the interpreter's lock.
pybind11::dict record_from_page(std::string_view page_bytes, const std::string& url,
                                const pybind11::str& fallback_name);

}  // namespace firmscout
