/*
 * Carries an object's requests to the CRM over one kept HTTP client and turns failures into Python
 * exceptions. The free send() finds or makes the object's CrmConnection, copies its limits into
 * the request and hands it to CrmConnection::send, which serialises callers on a mutex. Error
 * texts pass through without_credentials before they are raised. timeout_error is null until
 * make_timeout_error runs, so that call has to come before a request can time out.
 */
#include "connection.h"

#include <unistd.h>

#include <sstream>

#include "brenk/py/console.h"
#include "brenk/py/crm_settings.h"
#include "credentials.h"

namespace py = pybind11;
namespace http = brenk::http;

namespace crmgate {
namespace {

constexpr const char* kAttribute = "_crm_connection";

// A time-out's error; made by make_timeout_error.
PyObject* timeout_error = nullptr;

// A missing attribute and one set to None are treated alike: the settings are loaded and a new
// connection is stored, so even asking for the limits may make one.
CrmConnection& connection_of(py::handle self) {
  py::object current = py::getattr(self, kAttribute, py::none());
  if (!current.is_none()) return current.cast<CrmConnection&>();
  make_connection(self, brenk::py::load_crm_settings());
  return self.attr(kAttribute).cast<CrmConnection&>();
}

void check_header(const std::string& name, const std::string& value) {
  // The explicit length 3 keeps the NUL in the search set; a plain literal would end before it.
  auto bad = [](const std::string& s) { return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; };
  if (name.empty() || bad(name) || name.find(':') != std::string::npos)
    throw py::value_error("nombre de cabecera no válido en codigotoken");
  if (bad(value)) throw py::value_error("la cabecera " + name + " de codigotoken tiene un salto de línea");
}

std::string header_text(py::handle v, const char* what) {
  if (py::isinstance<py::bytes>(v)) return v.cast<std::string>();
  if (py::isinstance<py::str>(v)) return v.cast<std::string>();
  throw py::type_error(std::string("codigotoken: ") + what + " de cabecera que no es un texto");
}

}  // namespace

http::Response CrmConnection::send(const http::Request& req) {
  std::lock_guard lock(mutex_);
  // True on the first send and on the first one after a fork, when getpid() no longer matches
  // pid_. Later sends in the child match again and reuse the child's own client.
  if (!client_ || pid_ != getpid()) {
    // A forked child shares the parent's socket: never close or reuse it
    // here, or the parent's TLS session breaks. Leave it to the parent.
    if (client_) (void)client_.release();
    client_ = std::make_unique<http::Client>();
    pid_ = getpid();
  }
  return client_->send(req);
}

std::unique_ptr<CrmConnection> CrmConnection::from_state(const py::tuple&) {
  return std::make_unique<CrmConnection>(read_limits(brenk::py::load_crm_settings()));
}

void make_timeout_error(const std::string& qualified_name) {
  py::tuple bases = py::make_tuple(py::handle(PyExc_ConnectionError), py::handle(PyExc_TimeoutError));
  // PyErr_NewException needs a dotted name (module.class). The reference it returns is never
  // released, so the class lasts as long as the process.
  timeout_error = PyErr_NewException(qualified_name.c_str(), bases.ptr(), nullptr);
  if (!timeout_error) throw py::error_already_set();
}

void make_connection(py::handle self, const brenk::py::SystemSettings& settings) {
  py::setattr(self, kAttribute, py::cast(std::make_unique<CrmConnection>(read_limits(settings))));
}

const Limits& limits_of(py::handle self) { return connection_of(self).limits(); }

http::Response send(py::handle self, http::Request req) {
  CrmConnection& c = connection_of(self);
  // Keeps the connection alive even if another thread drops the attribute.
  py::object keep = self.attr(kAttribute);
  req.connect_timeout = c.limits().connect;
  req.total_timeout = c.limits().total;
  // Fractions of a MiB count and the result is truncated: 32 gives 33554432 bytes, 0.001 gives
  // 1048.
  req.max_body = static_cast<std::size_t>(c.limits().cap_mib * 1024 * 1024);
  try {
    // The GIL is released before the connection's mutex is taken, so a thread waiting its turn
    // does not stop others from running Python.
    return brenk::py::unlocked([&] { return c.send(req); });
  } catch (const http::RequestError& e) {
    std::string text = e.what();
    if (e.too_large()) {
      std::ostringstream cap;
      cap << c.limits().cap_mib;
      text = "La respuesta del CRM supera el tope de " + cap.str() +
             " MiB (tope_respuesta_mib en ajustes.ini): " + text;
    }
    brenk::py::raise_error(e.timed_out() ? timeout_error : PyExc_ConnectionError, without_credentials(self, text));
  }
}

py::object read_json(py::handle self, const http::Response& response) {
  py::module_ json = py::module_::import("json");
  try {
    return json.attr("loads")(py::bytes(response.body));
  } catch (py::error_already_set& e) {
    // Both errors carry the whole body: the document, or the bytes that
    // would not decode.
    py::object error = e.value();
    // The rethrow below hands on this same exception object, so replacing its attribute changes
    // what the caller sees.
    if (e.matches(json.attr("JSONDecodeError")))
      error.attr("doc") = without_credentials(self, error.attr("doc"));
    else if (e.matches(PyExc_UnicodeDecodeError))
      error.attr("object") = py::bytes(without_credentials(self, response.body));
    throw;
  }
}

http::Headers request_headers(py::handle codigotoken) {
  http::Headers out;
  for (auto item : codigotoken.attr("items")()) {
    auto pair = py::reinterpret_borrow<py::tuple>(item);
    std::string name = header_text(pair[0], "nombre");
    std::string value = header_text(pair[1], "valor");
    check_header(name, value);
    out.emplace_back(std::move(name), std::move(value));
  }
  return out;
}

}  // namespace crmgate
