/*
 * Turns the typed name into a search address and the search page into a list of qualifying
 * companies. read_query prepares the name twice: as words to compare with, and as one hyphenated
 * text for the address.
 */
#include "search.h"

#include "brenk/htmlpage.h"
#include "brenk/http.h"
#include "brenk/py/console.h"

namespace py = pybind11;

namespace firmscout {

Query read_query(const py::str& que) {
  Query q;
  q.palabras = que.attr("upper")().attr("split")();
  // Spaces turn into hyphens before strip runs, so strip removes just other outer whitespace, such
  // as a line break: "acme sl\n" gives "ACME-SL".
  q.normalised = que.attr("replace")(" ", "-").attr("strip")().attr("upper")();
  return q;
}

std::string search_address(const DirectorySettings& settings, const py::str& normalised) {
  // Encoded as one segment, so a "/", "?" or "#" typed into the query stays
  // part of the name and cannot change which page is asked for.
  return settings.directory + "/Actividad/" + brenk::http::url_encode(std::string(normalised)) + "/";
}

Candidates qualifying_candidates(const HtmlResponse& search_page, const Query& query) {
  const std::vector<brenk::html::Element> anchors =
      brenk::py::unlocked([&] { return brenk::html::elements_named(search_page.raw_content(), "a"); });
  Candidates c;
  // For "ACME SL" a name needs 2 hits: "ACME IBERIA SL" has them, "ACME IBERIA" has 1 and is
  // dropped. An empty query needs 0, so the word test then drops nothing.
  const long long debecumplir = static_cast<long long>(py::len(query.palabras));
  for (const auto& anchor : anchors) {
    const std::string* title = nullptr;
    const std::string* href = nullptr;
    for (const auto& [name, value] : anchor.attributes) {
      if (name == "title") title = &value;
      if (name == "href") href = &value;
    }
    if (!title || title->find("Ver perfil") == std::string::npos) continue;
    if (!href || !anchor.own_text) continue;
    auto address = link_address(search_page.url(), *href);
    if (!address) continue;

    py::str name = page_text(*anchor.own_text).attr("upper")();
    long long cumple = 0;
    for (auto word : name.attr("split")())
      if (query.palabras.contains(word)) ++cumple;
    if (cumple < debecumplir) continue;

    // Each rejection stands above this point, so the addresses and names grow together and one
    // index serves both.
    c.listaresultado.push_back(std::move(*address));
    c.plistares.append(name);
    c.totalanchonombre = std::max(c.totalanchonombre, static_cast<long long>(py::len(name)));
  }
  return c;
}

}  // namespace firmscout
