// The company lookup: search, choice and record, one request for each page.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace firmscout {

// The module's firmscout: the directory's search page for the query, the
// candidates that qualify, the choice window when two or more do, and the
// company record of the chosen one's page. An empty dict when the search
// is skipped (no directory address), a page answers another status than
// 200, nothing qualifies or the user closes the window.
pybind11::dict lookup(const pybind11::str& que);

// The company record of record-page bytes read as the lookup reads them,
// for the record's benchmark.
pybind11::dict record_of_page(const pybind11::bytes& page, const std::string& url, const pybind11::str& que);

}  // namespace firmscout
