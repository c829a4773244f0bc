#include "operations.h"

#include <string>
#include <utility>

#include "attempts.h"
#include "connection.h"
#include "request_body.h"

namespace py = pybind11;

namespace crmgate {
namespace {

constexpr long kPageSize = 50;
constexpr const char* kBadListRequest =
    "Bad Request, the request contains invalid data or references non-existing resources";

std::string api_root(py::handle self) { return self.attr("variable").attr("cvariables")["urlapi"].cast<std::string>(); }

// The API root, "/" and `cual` + action, joined with Python's "+": a record
// kind that is not a text fails here, before anything is sent.
std::string url_of(py::handle self, py::handle cual, const char* action) {
  return api_root(self) + "/" + (py::reinterpret_borrow<py::object>(cual) + py::str(action)).cast<std::string>();
}

// A page's "data", or none when it holds no entries.
py::object none_if_empty(py::object data) { return py::len(data) == 0 ? py::none() : data; }

py::dict page(long number) {
  py::dict p;
  p["size"] = kPageSize;
  p["number"] = number;
  return p;
}

py::list sort_by(const char* field) {
  py::dict d;
  d["field"] = field;
  py::list l;
  l.append(d);
  return l;
}

}  // namespace

py::object teamfiltro(py::object, py::object que) {
  py::dict filter, body;
  filter["term"] = que;
  body["filter"] = filter;
  body["page"] = page(1);
  body["sort"] = sort_by("name");
  return body;
}

// Page after page, each with attempts of its own, until a short page. A CRM
// that ignores the page number sends the same page again and again, and one
// that never sends a short page would be followed for ever: both end as a
// failure, since what was collected may not be the whole list.
py::object teamlistalibre(py::object self, py::object context) {
  const long most_pages = limits_of(self).pages;
  auto give_up = [&](const std::string& why) { return fail(self, "teamlistalibre: " + why); };
  py::list result;
  py::object previous = py::none();
  for (long number = 1;; ++number) {
    py::dict body;
    body["page"] = page(number);
    body["sort"] = sort_by("label");
    py::object data;  // the page's items, once it is read
    auto read_page = [&](Reply& r) {
      data = r.json()["data"];
      return py::none();
    };
    py::object ended = request_until(self, {"teamlistalibre"}, api_root(self) + "/customFieldDefinitions.list",
                                     json_body(body), {{200, read_page}});
    if (!data) return ended;  // a refused refresh, or the bound on attempts
    if (!previous.is_none() && data.equal(previous))
      return give_up("la página " + std::to_string(number) +
                     " repite los elementos de la anterior: el CRM no atiende la paginación");
    for (auto item : data)
      if (py::object(item["context"]).equal(context)) result.append(item);
    if (py::len(data) < kPageSize) return result;
    if (number >= most_pages)
      return give_up("la lista pasa de " + std::to_string(most_pages) + " páginas (paginas_lista en ajustes.ini)");
    previous = data;
  }
}

// One attempt only: after an accepted refresh or a 429 the answer's error
// ends the call.
py::object teaminfo(py::object self, py::object cual, py::object identi) {
  if (cual.is_none()) {
    py::list kinds;
    kinds.append("projects");
    kinds.append("invoices");
    return kinds;
  }
  py::dict body;
  body["id"] = identi;
  Attempts attempt(self, "teaminfo");
  Reply reply = attempt.send("POST", url_of(self, cual, ".info"), json_body(body));
  py::object answer = reply.json();
  if (reply.status() == 401 && !attempt.refresh_accepted()) return py::none();
  if (reply.status() == 429) attempt.pause();
  if (reply.status() == 200) return none_if_empty(answer["data"]);
  return fail(self, answer["errors"][py::int_(0)]["title"]);
}

// GET, as the session check reads the same path: users.me only reads, and a
// request without a body is what GET is for; the CRM answers both methods.
py::object teamuserme(py::object self) {
  return request_until(self, {.name = "teamuserme", .method = "GET", .reads_every_answer = true},
                       api_root(self) + "/users.me", Body{}, {
                           {200, [](Reply& r) { return r.json()["data"]; }},
                       });
}

py::object teamlista(py::object self, py::object cual, py::object filtro) {
  Body body = json_body(filtro);
  return request_until(self, {"teamlista"}, url_of(self, cual, ".list"), body, {
      {400, [&](Reply&) { return fail(self, kBadListRequest); }},
      {200, [](Reply& r) { return none_if_empty(r.json()["data"]); }},
  });
}

py::object teamnuevo(py::object self, py::object cual, py::object nuevo) {
  if (!py::isinstance<py::str>(cual)) throw py::type_error("teamnuevo: cual debe ser un texto");
  std::string kind = cual.cast<std::string>();
  std::string path = kind.find('.') == std::string::npos ? kind + ".add" : kind;
  Body body = json_text(nuevo);
  return request_until(self, {.name = "teamnuevo", .reads_every_answer = true}, api_root(self) + "/" + path, body, {
      {201, [](Reply& r) { return r.json()["data"]["id"]; }},
      {400, [&](Reply& r) {
         self.attr("estado") = false;
         return fail(self, r.text());
       }},
  });
}

py::object teamupdate(py::object self, py::object cual, py::object cupdate) {
  Body body = json_text(cupdate);
  return request_until(self, {"teamupdate"}, url_of(self, cual, ".update"), body, {
      {400, [&](Reply&) {
         self.attr("estado") = false;
         return fail(self, "Bad Request " + body.text);
       }},
      {204, no_result},
  });
}

py::object teamlinkToCompany(py::object self, py::object cual, py::object values) {
  Body body = values_as_given(values);
  return request_until(self, {"teamlinkToCompany"}, url_of(self, cual, ".linkToCompany"), body, {
      {204, no_result},
  });
}

py::object teaminvoicesbook(py::object self, py::object identi) {
  // The booking date is taken once: attempts after midnight keep it.
  py::object date = py::module_::import("time").attr("strftime")("%Y-%m-%d");
  Body body = form_body(py::make_tuple(py::make_tuple("id", identi), py::make_tuple("on", date)));
  return request_until(self, {"teaminvoicesbook"}, api_root(self) + "/invoices.book", body, {
      {204, no_result},
  });
}

py::object teampresudown(py::object self, py::object identi) {
  Body body = form_body(py::make_tuple(py::make_tuple("id", identi), py::make_tuple("format", "pdf")));
  return request_until(self, {"teampresudown"}, limits_of(self).second_api_root + "/quotations.download", body, {
      {200, [](Reply& r) { return r.json(); }},
  });
}

}  // namespace crmgate
