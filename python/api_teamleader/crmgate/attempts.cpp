/*
 * Repeats one CRM request until an answer's status has an outcome or the bound is reached.
 * request_until makes one Attempts per call and loops: send, look up the status, refresh after a
 * 401, then let again() decide on another round. A handled failure comes back as none with its
 * reason in `lasterror`, while exceptions leave the loop at once.
 */
#include "attempts.h"

#include <utility>

#include "connection.h"
#include "credentials.h"
#include "gate.h"

namespace py = pybind11;
namespace http = brenk::http;

namespace crmgate {

Reply::Reply(py::handle self, http::Response response) : self_(self), response_(std::move(response)) {}

py::object Reply::json() {
  // A body of JSON null is kept too: it gives a None object, which is not the empty handle tested
  // here.
  if (!json_) json_ = read_json(self_, response_);
  return json_;
}

py::object Reply::text() const {
  std::string type = response_.header("Content-Type"), charset = "utf-8";
  if (auto p = type.find("charset="); p != std::string::npos) {
    charset = type.substr(p + 8);
    // Drops what follows the name: `charset="latin-1"; x=1` leaves `"latin-1"`, whose quotes go
    // next.
    charset = charset.substr(0, charset.find_first_of("; "));
    if (charset.size() > 1 && charset.front() == '"') charset = charset.substr(1, charset.size() - 2);
  }
  py::bytes bytes(response_.body);
  try {
    return bytes.attr("decode")(charset, "replace");
  } catch (py::error_already_set& e) {
    // Python raises LookupError for a charset it does not know, an empty name included; the body
    // is then read as UTF-8.
    if (!e.matches(PyExc_LookupError)) throw;
    return bytes.attr("decode")("utf-8", "replace");
  }
}

Attempts::Attempts(py::handle self, std::string operation)
    : self_(self), operation_(std::move(operation)), limits_(limits_of(self)) {}

Reply Attempts::send(const char* method, const std::string& url, const Body& body) {
  http::Request req;
  req.method = method;
  req.url = url;
  req.headers = request_headers(self_.attr("codigotoken"));
  if (body.type) req.headers.emplace_back("Content-Type", body.type);
  req.body = body.text;
  ++sent_;
  // Qualified, because a plain `send` would find this member function.
  return Reply(self_, crmgate::send(self_, std::move(req)));
}

bool Attempts::refresh_accepted() {
  auto before = Clock::now();
  self_.attr("crearrefresco")();
  in_refresh_ += Clock::now() - before;
  if (py::bool_(self_.attr("estado"))) return true;
  set_lasterror(self_, "Fallo Refresco 401");
  return false;
}

void Attempts::pause() { wait_seconds(limits_.pause_429); }

bool Attempts::again(long status) {
  // With a limit of 300 s, 310 s since the start of which 20 s went in refreshes count as 290, so
  // another attempt is allowed.
  std::chrono::duration<double> used = Clock::now() - start_ - in_refresh_;
  if (sent_ >= limits_.attempts || used.count() >= limits_.attempts_time) {
    set_lasterror(self_, operation_ + ": sin respuesta válida del CRM tras " + std::to_string(sent_) +
                             " intentos (último estado " + std::to_string(status) + ")");
    return false;
  }
  if (status == 429) pause();
  return true;
}

py::object request_until(py::handle self, const Operation& operation, const std::string& url, const Body& body,
                         const Outcomes& outcomes) {
  Attempts attempts(self, operation.name);
  for (;;) {
    Reply reply = attempts.send(operation.method, url, body);
    if (operation.reads_every_answer) reply.json();
    // The table is consulted first, so an operation that lists 401 or 429 itself gets neither
    // refresh nor pause.
    if (auto outcome = outcomes.find(reply.status()); outcome != outcomes.end()) return outcome->second(reply);
    if (reply.status() == 401 && !attempts.refresh_accepted()) return py::none();
    if (!attempts.again(reply.status())) return py::none();
  }
}

py::object fail(py::handle self, py::handle lasterror) {
  set_lasterror(self, lasterror);
  return py::none();
}

py::object fail(py::handle self, const std::string& lasterror) {
  set_lasterror(self, lasterror);
  return py::none();
}

}  // namespace crmgate
