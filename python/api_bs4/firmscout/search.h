// The directory search: query words, the normalised query, the search page's
// address and the candidates that qualify for the query.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "directory_settings.h"
#include "fetch.h"

namespace firmscout {

struct Query {
  pybind11::list palabras;  // the query in upper case, split at runs of whitespace
  pybind11::str normalised; // spaces turned into hyphens, stripped, upper case
};

// Upper and lower case, splitting and lengths follow Python's str methods.
Query read_query(const pybind11::str& que);

// The directory's activity-search page for the query: base address,
// "/Actividad/", the normalised query as one percent-encoded path segment, "/".
std::string search_address(const DirectorySettings& settings, const pybind11::str& normalised);

// Qualifying candidates in page order, as parallel lists.
struct Candidates {
  std::vector<std::string> listaresultado;  // record page addresses
  pybind11::list plistares;                 // names (str), upper case, untrimmed
  long long totalanchonombre = 0;           // characters of the longest name
  size_t size() const { return listaresultado.size(); }
};

// Anchors whose title holds "Ver perfil" and whose name holds at least as
// many occurrences of query words as the query has words, each with the
// address its link leads to from the search page. Anchors whose link leads
// nowhere, or without text of their own, are passed over. The page is read
// without the interpreter's lock.
Candidates qualifying_candidates(const HtmlResponse& search_page, const Query& query);

}  // namespace firmscout
