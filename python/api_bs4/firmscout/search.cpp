#include "search.h"

#include "brenk/http.h"

namespace py = pybind11;

namespace firmscout {

Query read_query(const py::str& que) {
  Query q;
  q.palabras = que.attr("upper")().attr("split")();
  q.normalised = que.attr("replace")(" ", "-").attr("strip")().attr("upper")();
  return q;
}

std::string search_address(const Settings& settings, const py::str& normalised) {
  // Encoded as one segment, so a "/", "?" or "#" typed into the query stays
  // part of the name and cannot change which page is asked for.
  return settings.directory + "/Actividad/" + brenk::http::url_encode(std::string(normalised)) + "/";
}

Candidates qualifying_candidates(const Html& search_page, const Query& query) {
  Candidates c;
  const long long debecumplir = static_cast<long long>(py::len(query.palabras));
  for (const auto& anchor : search_page.page->elements("a")) {
    auto title = anchor.attribute("title");
    if (!title || title->find("Ver perfil") == std::string::npos) continue;
    auto href = anchor.attribute("href");
    auto own = anchor.own_text();
    if (!href || href->empty() || !own) continue;

    py::str name = py::str(*own).attr("upper")();
    long long cumple = 0;
    for (auto word : name.attr("split")())
      if (query.palabras.contains(word)) ++cumple;
    if (cumple < debecumplir) continue;

    c.listaresultado.push_back(*href);
    c.plistares.append(name);
    c.totalanchonombre = std::max(c.totalanchonombre, static_cast<long long>(py::len(name)));
  }
  return c;
}

}  // namespace firmscout
