#include "operations.h"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "connection.h"
#include "credentials.h"
#include "gate.h"

namespace py = pybind11;
namespace http = brenk::http;
using namespace pybind11::literals;

namespace crmgate {
namespace {

using Clock = std::chrono::steady_clock;

const char* kBadRequest = "Bad Request, the request contains invalid data or references non-existing resources";
const char* kRefusedRefresh = "Fallo Refresco 401";
constexpr long kPageSize = 50;

// ---- bodies and answers -----------------------------------------------------

struct Body {
  std::string text;
  const char* type = nullptr;  // Content-Type; none for a raw body or no body
};

py::module_ json() { return py::module_::import("json"); }

// A JSON body: the host's json.dumps with NaN and infinities refused, since
// they are not JSON and the CRM would refuse the request; sent as
// application/json.
Body json_body(py::handle value) {
  return {json().attr("dumps")(value, "allow_nan"_a = false).cast<std::string>(), "application/json"};
}

// A ready JSON text, written once per call with the host's default options
// (", ", ": ", non-ASCII escaped) and sent as the raw body.
Body json_text(py::handle value) { return {json().attr("dumps")(value).cast<std::string>(), nullptr}; }

std::string field_text(py::handle v) {
  if (py::isinstance<py::bytes>(v)) return v.cast<std::string>();
  return py::str(v).cast<std::string>();
}

// Form fields from a map or a sequence of pairs: a value that is a list
// gives one field per item, a none value gives no field, any other value is
// written as its text.
Body form_body(py::handle fields) {
  py::object pairs = py::hasattr(fields, "items") ? fields.attr("items")() : py::reinterpret_borrow<py::object>(fields);
  std::vector<std::pair<std::string, std::string>> out;
  for (auto pair : pairs) {
    auto kv = py::reinterpret_borrow<py::sequence>(pair);
    if (!py::isinstance<py::sequence>(pair) || py::len(kv) != 2)
      throw py::value_error("los campos del formulario deben ser pares nombre, valor");
    py::object name = kv[0], values = kv[1];
    auto add = [&](py::handle v) {
      if (!v.is_none()) out.emplace_back(field_text(name), field_text(v));
    };
    if (py::isinstance<py::str>(values) || py::isinstance<py::bytes>(values) || !py::hasattr(values, "__iter__"))
      add(values);
    else
      for (auto v : values) add(v);
  }
  return {http::form_encode(out), "application/x-www-form-urlencoded"};
}

// `values` of teamlinkToCompany as given: a text or bytes as the raw body,
// a map or pairs as form fields, none as no body.
Body values_as_given(py::handle values) {
  if (values.is_none()) return {};
  if (py::isinstance<py::str>(values) || py::isinstance<py::bytes>(values))
    return {values.cast<std::string>(), nullptr};
  if (py::hasattr(values, "items") || py::isinstance<py::list>(values) || py::isinstance<py::tuple>(values))
    return form_body(values);
  throw py::type_error("teamlinkToCompany: values debe ser un mapa de campos o un texto");
}

// The answer's body as text, in its declared charset (UTF-8 by default).
py::object answer_text(const http::Response& r) {
  std::string type = r.header("Content-Type"), charset = "utf-8";
  if (auto p = type.find("charset="); p != std::string::npos) {
    charset = type.substr(p + 8);
    charset = charset.substr(0, charset.find_first_of("; "));
    if (charset.size() > 1 && charset.front() == '"') charset = charset.substr(1, charset.size() - 2);
  }
  py::bytes bytes(r.body);
  try {
    return bytes.attr("decode")(charset, "replace");
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_LookupError)) throw;
    return bytes.attr("decode")("utf-8", "replace");
  }
}

std::string api_root(py::handle self) { return self.attr("variable").attr("cvariables")["urlapi"].cast<std::string>(); }

// `cual` + action, with Python's "+": a record kind that is not a text
// fails here, before anything is sent.
std::string path_of(py::handle cual, const char* action) {
  return (py::reinterpret_borrow<py::object>(cual) + py::str(action)).cast<std::string>();
}

bool empty(py::handle value) { return py::len(value) == 0; }

// ---- the request loop -------------------------------------------------------

// The attempts of one request: sending, the refresh rule, the 429 pause and
// the bound on attempts (a count and a time, per request, so a long list of
// pages is not cut short). Time spent in crearrefresco() is not counted: a
// refused refresh may run a whole new authorisation in the browser.
class Attempts {
 public:
  Attempts(py::handle self, std::string operation)
      : self_(self), operation_(std::move(operation)), limits_(limits_of(self)) {
    restart();
  }

  const Limits& limits() const { return limits_; }

  // Ends the operation as the bound on attempts does: `lasterror` naming
  // the operation and why, and none.
  py::object fail(const std::string& why) {
    set_lasterror(self_, operation_ + ": " + why);
    return py::none();
  }

  // For the next page: a fresh count and clock.
  void restart() {
    sent_ = 0;
    start_ = Clock::now();
    in_refresh_ = Clock::duration::zero();
  }

  // One attempt, with the header map as it stands now.
  http::Response send(std::string url, const char* method, const Body& body) {
    http::Request req;
    req.method = method;
    req.url = std::move(url);
    req.headers = request_headers(self_.attr("codigotoken"));
    if (body.type) req.headers.emplace_back("Content-Type", body.type);
    req.body = body.text;
    ++sent_;
    return crmgate::send(self_, std::move(req));
  }

  // The refresh rule after a 401: true when the operation may go on.
  bool refresh_accepted() {
    auto before = Clock::now();
    self_.attr("crearrefresco")();
    in_refresh_ += Clock::now() - before;
    if (py::bool_(self_.attr("estado"))) return true;
    set_lasterror(self_, kRefusedRefresh);
    return false;
  }

  void pause() { wait_seconds(limits_.pause_429); }

  // After an answer that calls for another attempt: false, with `lasterror`
  // naming the operation and the last status, when the bound is reached;
  // otherwise true, after the pause that a 429 asks for.
  bool again(long status) {
    std::chrono::duration<double> used = Clock::now() - start_ - in_refresh_;
    if (sent_ >= limits_.attempts || used.count() >= limits_.attempts_time) {
      set_lasterror(self_, operation_ + ": sin respuesta válida del CRM tras " + std::to_string(sent_) +
                               " intentos (último estado " + std::to_string(status) + ")");
      return false;
    }
    if (status == 429) pause();
    return true;
  }

 private:
  py::handle self_;
  std::string operation_;
  Limits limits_;  // a copy: a session check may remake the connection
  long sent_ = 0;
  Clock::time_point start_;
  Clock::duration in_refresh_{};
};

// ---- the operations ---------------------------------------------------------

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

py::object teamfiltro(py::object, py::object que) {
  py::dict filter, body;
  filter["term"] = que;
  body["filter"] = filter;
  body["page"] = page(1);
  body["sort"] = sort_by("name");
  return body;
}

// Pages until a short one. A CRM that ignores the page number sends the
// same page again and again, and one that never sends a short page would
// be followed for ever: both end as a failure, since what was collected
// may not be the whole list.
py::object teamlistalibre(py::object self, py::object context) {
  Attempts op(self, "teamlistalibre");
  const long most_pages = op.limits().pages;
  py::list result;
  py::object previous = py::none();
  for (long number = 1;;) {
    py::dict body;
    body["page"] = page(number);
    body["sort"] = sort_by("label");
    auto r = op.send(api_root(self) + "/customFieldDefinitions.list", "POST", json_body(body));
    if (r.status == 401) {
      if (!op.refresh_accepted()) return py::none();
    } else if (r.status == 200) {
      py::object data = read_json(self, r)["data"];
      if (!previous.is_none() && data.equal(previous))
        return op.fail("la página " + std::to_string(number) +
                       " repite los elementos de la anterior: el CRM no atiende la paginación");
      for (auto item : data)
        if (py::object(item["context"]).equal(context)) result.append(item);
      if (py::len(data) < kPageSize) return result;
      if (number >= most_pages)
        return op.fail("la lista pasa de " + std::to_string(most_pages) + " páginas (paginas_lista en ajustes.ini)");
      previous = data;
      ++number;
      op.restart();
      continue;
    }
    if (!op.again(r.status)) return py::none();
  }
}

py::object teaminfo(py::object self, py::object cual, py::object identi) {
  if (cual.is_none()) {
    py::list kinds;
    kinds.append("projects");
    kinds.append("invoices");
    return kinds;
  }
  Attempts op(self, "teaminfo");
  py::dict body;
  body["id"] = identi;
  auto r = op.send(api_root(self) + "/" + path_of(cual, ".info"), "POST", json_body(body));
  py::object answer = read_json(self, r);
  // One attempt only: an accepted refresh or a 429 end in the answer's error.
  if (r.status == 401 && !op.refresh_accepted()) return py::none();
  if (r.status == 429) op.pause();
  if (r.status == 200) {
    py::object data = answer["data"];
    return empty(data) ? py::none() : data;
  }
  set_lasterror(self, answer["errors"][py::int_(0)]["title"]);
  return py::none();
}

// GET, as the session check reads the same path: users.me only reads, and a
// request without a body is what GET is for; the CRM answers both methods.
py::object teamuserme(py::object self) {
  Attempts op(self, "teamuserme");
  for (;;) {
    auto r = op.send(api_root(self) + "/users.me", "GET", Body{});
    py::object answer = read_json(self, r);
    if (r.status == 401) {
      if (!op.refresh_accepted()) return py::none();
    } else if (r.status == 200) {
      return answer["data"];
    }
    if (!op.again(r.status)) return py::none();
  }
}

py::object teamlista(py::object self, py::object cual, py::object filtro) {
  Attempts op(self, "teamlista");
  Body body = json_body(filtro);
  for (;;) {
    auto r = op.send(api_root(self) + "/" + path_of(cual, ".list"), "POST", body);
    if (r.status == 400) {
      set_lasterror(self, kBadRequest);
      return py::none();
    }
    if (r.status == 200) {
      py::object data = read_json(self, r)["data"];
      return empty(data) ? py::none() : data;
    }
    if (r.status == 401 && !op.refresh_accepted()) return py::none();
    if (!op.again(r.status)) return py::none();
  }
}

py::object teamnuevo(py::object self, py::object cual, py::object nuevo) {
  if (!py::isinstance<py::str>(cual)) throw py::type_error("teamnuevo: cual debe ser un texto");
  std::string kind = cual.cast<std::string>();
  std::string path = kind.find('.') == std::string::npos ? kind + ".add" : kind;
  Attempts op(self, "teamnuevo");
  Body body = json_text(nuevo);
  for (;;) {
    auto r = op.send(api_root(self) + "/" + path, "POST", body);
    py::object answer = read_json(self, r);
    if (r.status == 401) {
      if (!op.refresh_accepted()) return py::none();
    } else if (r.status == 201) {
      return answer["data"]["id"];
    } else if (r.status == 400) {
      self.attr("estado") = false;
      set_lasterror(self, answer_text(r));
      return py::none();
    }
    if (!op.again(r.status)) return py::none();
  }
}

py::object teamupdate(py::object self, py::object cual, py::object cupdate) {
  Attempts op(self, "teamupdate");
  Body body = json_text(cupdate);
  for (;;) {
    auto r = op.send(api_root(self) + "/" + path_of(cual, ".update"), "POST", body);
    if (r.status == 401) {
      if (!op.refresh_accepted()) return py::none();
    } else if (r.status == 400) {
      self.attr("estado") = false;
      set_lasterror(self, "Bad Request " + body.text);
      return py::none();
    } else if (r.status == 204) {
      return py::none();
    }
    if (!op.again(r.status)) return py::none();
  }
}

// The tail shared by the operations whose answer is only a status: 401,
// 429, then the success status; anything else is tried again.
py::object until_status(Attempts& op, long success, const std::string& url, const Body& body) {
  for (;;) {
    auto r = op.send(url, "POST", body);
    if (r.status == 401) {
      if (!op.refresh_accepted()) return py::none();
    } else if (r.status == success) {
      return py::none();
    }
    if (!op.again(r.status)) return py::none();
  }
}

py::object teamlinkToCompany(py::object self, py::object cual, py::object values) {
  Attempts op(self, "teamlinkToCompany");
  Body body = values_as_given(values);
  return until_status(op, 204, api_root(self) + "/" + path_of(cual, ".linkToCompany"), body);
}

py::object teaminvoicesbook(py::object self, py::object identi) {
  // The booking date is taken once: attempts after midnight keep it.
  py::object date = py::module_::import("time").attr("strftime")("%Y-%m-%d");
  Attempts op(self, "teaminvoicesbook");
  Body body = form_body(py::make_tuple(py::make_tuple("id", identi), py::make_tuple("on", date)));
  return until_status(op, 204, api_root(self) + "/invoices.book", body);
}

py::object teampresudown(py::object self, py::object identi) {
  Attempts op(self, "teampresudown");
  Body body = form_body(py::make_tuple(py::make_tuple("id", identi), py::make_tuple("format", "pdf")));
  for (;;) {
    auto r = op.send(op.limits().second_api_root + "/quotations.download", "POST", body);
    if (r.status == 401) {
      if (!op.refresh_accepted()) return py::none();
    } else if (r.status == 200) {
      return read_json(self, r);
    }
    if (!op.again(r.status)) return py::none();
  }
}

template <typename F, typename... Extra>
void method(py::object cls, const char* name, F&& f, const char* doc, Extra&&... extra) {
  cls.attr(name) = py::cpp_function(std::forward<F>(f), py::name(name), py::is_method(cls),
                                    py::sibling(py::getattr(cls, name, py::none())), doc,
                                      std::forward<Extra>(extra)...);
}

}  // namespace

void bind_operations(py::object cls) {
  bind_connection(cls);
  method(cls, "teamfiltro", teamfiltro, "A list request body that searches for `que`.", py::arg("que"));
  method(cls, "teamlistalibre", teamlistalibre,
         "The custom-field definitions of that context, from every page; None after a refused refresh.",
         py::arg("context") = "company");
  method(cls, "teaminfo", teaminfo, "One record's data; None when it is empty or the call fails.",
         py::arg("cual") = py::none(), py::arg("identi") = py::none());
  method(cls, "teamnuevo", teamnuevo, "Creates a record and returns its id; None on failure.", py::arg("cual"),
         py::arg("nuevo"));
  method(cls, "teamupdate", teamupdate, "Updates a record; always None.", py::arg("cual"), py::arg("cupdate"));
  method(cls, "teamuserme", teamuserme, "The current CRM user; None after a refused refresh.");
  method(cls, "teamlista", teamlista, "One page of a list; None when it is empty or the call fails.", py::arg("cual"),
         py::arg("filtro"));
  method(cls, "teamlinkToCompany", teamlinkToCompany, "Links a record to a company; always None.",
         py::arg("cual"), py::arg("values"));
  method(cls, "teaminvoicesbook", teaminvoicesbook, "Books an invoice on today's date; always None.",
         py::arg("identi"));
  method(cls, "teampresudown", teampresudown, "Asks for a quotation as a PDF download; the whole answer.",
         py::arg("identi"));
}

}  // namespace crmgate
