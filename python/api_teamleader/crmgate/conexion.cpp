/*
 * Holds the HTTP connection of each Python object and sends its requests with the limits read from
 * the settings. The connection lives in a hidden attribute of the object, made by
 * preparar_conexion or on first use, and bind_conexion must have registered its class before that.
 * enviar copies the limits into the request, sends it without the GIL and turns a failure into a
 * Python exception. Error texts and the bodies carried by JSON errors pass through
 * sin_credenciales before they reach the caller.
 */
#include "conexion.h"

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>

#include "brenk/py/crm_settings.h"
#include "credenciales.h"

namespace py = pybind11;
namespace http = brenk::http;

namespace crmgate {
namespace {

constexpr const char* kAtributo = "_conexion";

// The cast drops any fraction of a millisecond: 2.5 s gives 2500 ms, 0.0019 s gives 1 ms.
std::chrono::milliseconds segundos(double s) {
  return std::chrono::milliseconds(static_cast<long long>(s * 1000));
}

}  // namespace

Limites leer_limites(const brenk::py::SystemSettings& a) {
  Limites l;
  l.conexion = segundos(a.number("tiempo_conexion", 10, 0.01, 3600));
  l.total = segundos(a.number("tiempo_total", 60, 0.01, 86400));
  l.tope_mib = a.number("tope_respuesta_mib", 32, 0.001, 4096);
  l.pausa_429 = a.number("pausa_429", 1, 0, 3600);
  l.intentos = a.integer("intentos", 30, 1, 100000);
  l.tiempo_intentos = a.number("tiempo_intentos", 300, 0.01, 7 * 86400);
  l.paginas = a.integer("paginas_lista", 1000, 1, 1000000);
  l.urlapi2 = a.address("urlapi2");
  return l;
}

namespace {

// The hidden attribute's value: the client, its limits and the process that
// made it. Python sees an opaque object that pickles (and copies) as a fresh
// connection.
class Conexion {
 public:
  explicit Conexion(Limites l) : limites_(std::move(l)) {}
  const Limites& limites() const { return limites_; }

  // Called without the GIL.
  http::Response send(const http::Request& req) {
    // Held for the whole request, so threads that share one object send one after another.
    std::lock_guard lock(mutex_);
    // The client is made on the first send, not with the object, and made anew when the process id
    // differs from the one that made it.
    if (!cliente_ || pid_ != getpid()) {
      // A forked child shares the parent's socket: never close or reuse it
      // here, or the parent's TLS session breaks. Leave it to the parent.
      if (cliente_) (void)cliente_.release();
      cliente_ = std::make_unique<http::Client>();
      pid_ = getpid();
    }
    return cliente_->send(req);
  }

 private:
  Limites limites_;
  std::mutex mutex_;
  std::unique_ptr<http::Client> cliente_;
  pid_t pid_ = 0;
};

bool clase_registrada = false;

// A time-out is a TimeoutError and, like every request that got no answer,
// a ConnectionError: callers that catch connection failures catch it too.
PyObject* tiempo_agotado = nullptr;

// The reference belongs to the Python attribute and dies when that is replaced, so a caller that
// releases the GIL must hold the attribute's object as well, as enviar does.
Conexion& conexion(py::handle self) {
  py::object actual = py::getattr(self, kAtributo, py::none());
  if (!actual.is_none()) return actual.cast<Conexion&>();
  preparar_conexion(self, brenk::py::load_crm_settings());
  return self.attr(kAtributo).cast<Conexion&>();
}

void comprobar_cabecera(const std::string& nombre, const std::string& valor) {
  // The length 3 is needed: without it the string would end at the NUL and that character would go
  // unchecked. A line break inside a value would end the header and start another.
  auto mala = [](const std::string& s) { return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; };
  if (nombre.empty() || mala(nombre) || nombre.find(':') != std::string::npos)
    throw py::value_error("nombre de cabecera no válido en codigotoken");
  // The message gives the header's name but leaves out its value, which may be a token.
  if (mala(valor)) throw py::value_error("la cabecera " + nombre + " de codigotoken tiene un salto de línea");
}

std::string texto_cabecera(py::handle v, const char* que) {
  // Bytes are taken as they are; a str becomes UTF-8.
  if (py::isinstance<py::bytes>(v)) return v.cast<std::string>();
  if (py::isinstance<py::str>(v)) return v.cast<std::string>();
  throw py::type_error(std::string("codigotoken: ") + que + " de cabecera que no es un texto");
}

}  // namespace

void bind_conexion(py::handle scope) {
  // pybind11 refuses to register the same C++ type twice, so a repeated call must stop here.
  if (clase_registrada) return;
  // The pickled state is empty, since a mutex and an open client cannot be copied. Loading reads
  // the settings again, so the limits may differ from those of the original.
  py::class_<Conexion>(scope, "_Conexion", "Conexión al CRM de un objeto crmgate.")
      .def(py::pickle([](const Conexion&) { return py::make_tuple(); },
                      [](const py::tuple&) {
                        return std::make_unique<Conexion>(
                            leer_limites(brenk::py::load_crm_settings()));
                      }));
  py::tuple bases = py::make_tuple(py::handle(PyExc_ConnectionError), py::handle(PyExc_TimeoutError));
  tiempo_agotado = PyErr_NewException("api_teamleader.crmgate.TiempoAgotado", bases.ptr(), nullptr);
  if (!tiempo_agotado) throw py::error_already_set();
  clase_registrada = true;
}

void preparar_conexion(py::handle self, const brenk::py::SystemSettings& ajustes) {
  // Replaces any earlier connection; a request still running on the old one keeps it alive through
  // its own reference in enviar.
  py::setattr(self, kAtributo, py::cast(std::make_unique<Conexion>(leer_limites(ajustes))));
}

// Copy the result if it must outlast the object's present connection.
const Limites& limites(py::handle self) { return conexion(self).limites(); }

http::Response enviar(py::handle self, http::Request req) {
  Conexion& c = conexion(self);
  // Keeps the connection alive even if another thread drops the attribute.
  py::object guarda = self.attr(kAtributo);
  req.connect_timeout = c.limites().conexion;
  req.total_timeout = c.limites().total;
  // 32 MiB gives 33554432 bytes; a fractional setting works too, 0.001 giving 1048.
  req.max_body = static_cast<std::size_t>(c.limites().tope_mib * 1024 * 1024);
  std::optional<http::Response> respuesta;
  // The failure is carried out of the block because a Python exception may only be set once the
  // GIL is held again.
  std::optional<http::RequestError> fallo;
  {
    py::gil_scoped_release sin_gil;
    try {
      respuesta = c.send(req);
    } catch (const http::RequestError& e) {
      fallo = e;
    }
  }
  if (fallo) {
    std::string texto = fallo->what();
    if (fallo->too_large()) {
      // A stream prints 32 as "32", where std::to_string would give "32.000000".
      std::ostringstream tope;
      tope << c.limites().tope_mib;
      texto = "La respuesta del CRM supera el tope de " + tope.str() +
              " MiB (tope_respuesta_mib en ajustes.ini): " + texto;
    }
    PyErr_SetString(fallo->timed_out() ? tiempo_agotado : PyExc_ConnectionError,
                    sin_credenciales(self, texto).c_str());
    throw py::error_already_set();
  }
  // With no failure recorded the response is set, whatever its HTTP status: a 401 or 500 is
  // returned, not raised.
  return std::move(*respuesta);
}

py::object leer_json(py::handle self, const http::Response& respuesta) {
  py::module_ json = py::module_::import("json");
  try {
    // Given bytes, json.loads works out by itself whether they are UTF-8, UTF-16 or UTF-32.
    return json.attr("loads")(py::bytes(respuesta.body));
  } catch (py::error_already_set& e) {
    // Both errors carry the whole body: the document, or the bytes that
    // would not decode.
    py::object error = e.value();
    // The exception is changed in place, so the rethrow below delivers the same error with its
    // text filtered.
    if (e.matches(json.attr("JSONDecodeError")))
      error.attr("doc") = sin_credenciales(self, error.attr("doc"));
    else if (e.matches(PyExc_UnicodeDecodeError))
      error.attr("object") = py::bytes(sin_credenciales(self, respuesta.body));
    throw;
  }
}

http::Headers cabeceras(py::handle codigotoken) {
  http::Headers out;
  // The first invalid entry raises, so a partly built header list is never returned.
  for (auto item : codigotoken.attr("items")()) {
    auto par = py::reinterpret_borrow<py::tuple>(item);
    std::string nombre = texto_cabecera(par[0], "nombre");
    std::string valor = texto_cabecera(par[1], "valor");
    comprobar_cabecera(nombre, valor);
    out.emplace_back(std::move(nombre), std::move(valor));
  }
  return out;
}

}  // namespace crmgate
