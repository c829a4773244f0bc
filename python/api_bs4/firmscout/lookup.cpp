/*
 * Runs the company lookup from the typed name to the finished record. The query gives the search
 * page, that page gives the candidates, and the one taken gives the record page. Each step that
 * yields nothing ends in an empty dict, whereas a failed request leaves as an exception from
 * fetch_page.
 */
#include "lookup.h"

#include <string_view>

#include "brenk/py/console.h"
#include "choice.h"
#include "directory_settings.h"
#include "fetch.h"
#include "record.h"
#include "search.h"

namespace py = pybind11;

namespace firmscout {

py::dict lookup(const py::str& que) {
  const DirectorySettings settings = DirectorySettings::load();
  const Query query = read_query(que);
  if (settings.directory.empty()) {
    brenk::py::say("Búsqueda de empresa omitida: falta la dirección del directorio (directorio) en ajustes.ini");
    return py::dict();
  }

  auto search = fetch_page(search_address(settings, query.normalised), settings);
  if (!search) return py::dict();
  Candidates candidates = qualifying_candidates(*search, query);
  // The candidates own their addresses and names, so the page's bytes can go before the window
  // waits for the user.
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
  // The record gets the address that was asked for, not page->url(), which may differ after a
  // redirect.
  py::dict record = record_from_page(page->raw_content(), address, query.normalised);
  page->close();
  return record;
}

py::dict record_of_page(const py::bytes& page, const std::string& url, const py::str& que) {
  return record_from_page(std::string_view(page), url, read_query(que).normalised);
}

}  // namespace firmscout
