#include "operaciones.h"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "conexion.h"
#include "credenciales.h"
#include "gate.h"

namespace py = pybind11;
namespace http = brenk::http;
using namespace pybind11::literals;

namespace crmgate {
namespace {

using Reloj = std::chrono::steady_clock;

const char* kMalaPeticion = "Bad Request, the request contains invalid data or references non-existing resources";
const char* kFalloRefresco = "Fallo Refresco 401";
constexpr long kTamPagina = 50;

// ---- bodies and answers -----------------------------------------------------

struct Cuerpo {
  std::string texto;
  const char* tipo = nullptr;  // Content-Type; none for a raw body or no body
};

py::module_ json() { return py::module_::import("json"); }

// A JSON body as the HTTP client of the earlier stack wrote one: the host's
// json.dumps with NaN and infinities refused, sent as application/json.
Cuerpo cuerpo_json(py::handle valor) {
  return {json().attr("dumps")(valor, "allow_nan"_a = false).cast<std::string>(), "application/json"};
}

// A ready JSON text, written once per call with the host's default options
// (", ", ": ", non-ASCII escaped) and sent as the raw body.
Cuerpo texto_json(py::handle valor) { return {json().attr("dumps")(valor).cast<std::string>(), nullptr}; }

std::string texto_campo(py::handle v) {
  if (py::isinstance<py::bytes>(v)) return v.cast<std::string>();
  return py::str(v).cast<std::string>();
}

// Form fields from a map or a sequence of pairs: a value that is a list
// gives one field per item, a none value gives no field, any other value is
// written as its text.
Cuerpo formulario(py::handle datos) {
  py::object pares = py::hasattr(datos, "items") ? datos.attr("items")() : py::reinterpret_borrow<py::object>(datos);
  std::vector<std::pair<std::string, std::string>> campos;
  for (auto par : pares) {
    auto kv = py::reinterpret_borrow<py::sequence>(par);
    if (!py::isinstance<py::sequence>(par) || py::len(kv) != 2)
      throw py::value_error("los campos del formulario deben ser pares nombre, valor");
    py::object nombre = kv[0], valores = kv[1];
    auto poner = [&](py::handle v) {
      if (!v.is_none()) campos.emplace_back(texto_campo(nombre), texto_campo(v));
    };
    if (py::isinstance<py::str>(valores) || py::isinstance<py::bytes>(valores) || !py::hasattr(valores, "__iter__"))
      poner(valores);
    else
      for (auto v : valores) poner(v);
  }
  return {http::form_encode(campos), "application/x-www-form-urlencoded"};
}

// `values` of teamlinkToCompany as given: a text or bytes as the raw body,
// a map or pairs as form fields, none as no body.
Cuerpo cuerpo_tal_cual(py::handle values) {
  if (values.is_none()) return {};
  if (py::isinstance<py::str>(values) || py::isinstance<py::bytes>(values)) return {values.cast<std::string>(), nullptr};
  if (py::hasattr(values, "items") || py::isinstance<py::list>(values) || py::isinstance<py::tuple>(values))
    return formulario(values);
  throw py::type_error("teamlinkToCompany: values debe ser un mapa de campos o un texto");
}

// The answer's body as text, in its declared charset (UTF-8 by default).
py::object texto_respuesta(const http::Response& r) {
  std::string tipo = r.header("Content-Type"), charset = "utf-8";
  if (auto p = tipo.find("charset="); p != std::string::npos) {
    charset = tipo.substr(p + 8);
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

std::string raiz(py::handle self) { return self.attr("variable").attr("cvariables")["urlapi"].cast<std::string>(); }

// `cual` + action, with Python's "+": a record kind that is not a text
// fails here, before anything is sent.
std::string ruta(py::handle cual, const char* accion) {
  return (py::reinterpret_borrow<py::object>(cual) + py::str(accion)).cast<std::string>();
}

bool vacio(py::handle valor) { return py::len(valor) == 0; }

// ---- the request loop -------------------------------------------------------

// The attempts of one request: sending, the refresh rule, the 429 pause and
// the bound on attempts (a count and a time, per request, so a long list of
// pages is not cut short). Time spent in crearrefresco() is not counted: a
// refused refresh may run a whole new authorisation in the browser.
class Intentos {
 public:
  Intentos(py::handle self, std::string operacion)
      : self_(self), operacion_(std::move(operacion)), limites_(limites(self)) {
    reiniciar();
  }

  const Limites& limites_crm() const { return limites_; }

  // Ends the operation as the bound on attempts does: `lasterror` naming
  // the operation and why, and none.
  py::object fallo(const std::string& porque) {
    poner_lasterror(self_, operacion_ + ": " + porque);
    return py::none();
  }

  // For the next page: a fresh count and clock.
  void reiniciar() {
    enviados_ = 0;
    inicio_ = Reloj::now();
    en_refresco_ = Reloj::duration::zero();
  }

  // One attempt, with the header map as it stands now.
  http::Response enviar(std::string url, const char* metodo, const Cuerpo& cuerpo) {
    http::Request req;
    req.method = metodo;
    req.url = std::move(url);
    req.headers = cabeceras(self_.attr("codigotoken"));
    if (cuerpo.tipo) req.headers.emplace_back("Content-Type", cuerpo.tipo);
    req.body = cuerpo.texto;
    ++enviados_;
    return crmgate::enviar(self_, std::move(req));
  }

  // The refresh rule after a 401: true when the operation may go on.
  bool refresco_aceptado() {
    auto antes = Reloj::now();
    self_.attr("crearrefresco")();
    en_refresco_ += Reloj::now() - antes;
    if (py::bool_(self_.attr("estado"))) return true;
    poner_lasterror(self_, kFalloRefresco);
    return false;
  }

  void pausa() { dormir(limites_.pausa_429); }

  // After an answer that calls for another attempt: false, with `lasterror`
  // naming the operation and the last status, when the bound is reached;
  // otherwise true, after the pause that a 429 asks for.
  bool otra_vez(long estado) {
    std::chrono::duration<double> usado = Reloj::now() - inicio_ - en_refresco_;
    if (enviados_ >= limites_.intentos || usado.count() >= limites_.tiempo_intentos) {
      poner_lasterror(self_, operacion_ + ": sin respuesta válida del CRM tras " + std::to_string(enviados_) +
                                 " intentos (último estado " + std::to_string(estado) + ")");
      return false;
    }
    if (estado == 429) pausa();
    return true;
  }

 private:
  py::handle self_;
  std::string operacion_;
  Limites limites_;  // a copy: a session check may remake the connection
  long enviados_ = 0;
  Reloj::time_point inicio_;
  Reloj::duration en_refresco_{};
};

// ---- the operations ---------------------------------------------------------

py::dict pagina(long numero) {
  py::dict p;
  p["size"] = kTamPagina;
  p["number"] = numero;
  return p;
}

py::list orden(const char* campo) {
  py::dict d;
  d["field"] = campo;
  py::list l;
  l.append(d);
  return l;
}

py::object teamfiltro(py::object, py::object que) {
  py::dict filtro, cuerpo;
  filtro["term"] = que;
  cuerpo["filter"] = filtro;
  cuerpo["page"] = pagina(1);
  cuerpo["sort"] = orden("name");
  return cuerpo;
}

// Pages until a short one. A CRM that ignores the page number sends the
// same page again and again, and one that never sends a short page would
// be followed for ever: both end as a failure, since what was collected
// may not be the whole list.
py::object teamlistalibre(py::object self, py::object context) {
  Intentos op(self, "teamlistalibre");
  const long paginas = op.limites_crm().paginas;
  py::list resultado;
  py::object anterior = py::none();
  for (long numero = 1;;) {
    py::dict cuerpo;
    cuerpo["page"] = pagina(numero);
    cuerpo["sort"] = orden("label");
    auto r = op.enviar(raiz(self) + "/customFieldDefinitions.list", "POST", cuerpo_json(cuerpo));
    if (r.status == 401) {
      if (!op.refresco_aceptado()) return py::none();
    } else if (r.status == 200) {
      py::object data = leer_json(self, r)["data"];
      if (!anterior.is_none() && data.equal(anterior))
        return op.fallo("la página " + std::to_string(numero) +
                        " repite los elementos de la anterior: el CRM no atiende la paginación");
      for (auto item : data)
        if (py::object(item["context"]).equal(context)) resultado.append(item);
      if (py::len(data) < kTamPagina) return resultado;
      if (numero >= paginas)
        return op.fallo("la lista pasa de " + std::to_string(paginas) + " páginas (paginas_lista en ajustes.ini)");
      anterior = data;
      ++numero;
      op.reiniciar();
      continue;
    }
    if (!op.otra_vez(r.status)) return py::none();
  }
}

py::object teaminfo(py::object self, py::object cual, py::object identi) {
  if (cual.is_none()) {
    py::list tipos;
    tipos.append("projects");
    tipos.append("invoices");
    return tipos;
  }
  Intentos op(self, "teaminfo");
  py::dict cuerpo;
  cuerpo["id"] = identi;
  auto r = op.enviar(raiz(self) + "/" + ruta(cual, ".info"), "POST", cuerpo_json(cuerpo));
  py::object respuesta = leer_json(self, r);
  // One attempt only: an accepted refresh or a 429 end in the answer's error.
  if (r.status == 401 && !op.refresco_aceptado()) return py::none();
  if (r.status == 429) op.pausa();
  if (r.status == 200) {
    py::object data = respuesta["data"];
    return vacio(data) ? py::none() : data;
  }
  poner_lasterror(self, respuesta["errors"][py::int_(0)]["title"]);
  return py::none();
}

// GET, as the session check reads the same path: users.me only reads, and a
// request without a body is what GET is for; the CRM answers both methods.
py::object teamuserme(py::object self) {
  Intentos op(self, "teamuserme");
  for (;;) {
    auto r = op.enviar(raiz(self) + "/users.me", "GET", Cuerpo{});
    py::object respuesta = leer_json(self, r);
    if (r.status == 401) {
      if (!op.refresco_aceptado()) return py::none();
    } else if (r.status == 200) {
      return respuesta["data"];
    }
    if (!op.otra_vez(r.status)) return py::none();
  }
}

py::object teamlista(py::object self, py::object cual, py::object filtro) {
  Intentos op(self, "teamlista");
  Cuerpo cuerpo = cuerpo_json(filtro);
  for (;;) {
    auto r = op.enviar(raiz(self) + "/" + ruta(cual, ".list"), "POST", cuerpo);
    if (r.status == 400) {
      poner_lasterror(self, kMalaPeticion);
      return py::none();
    }
    if (r.status == 200) {
      py::object data = leer_json(self, r)["data"];
      return vacio(data) ? py::none() : data;
    }
    if (r.status == 401 && !op.refresco_aceptado()) return py::none();
    if (!op.otra_vez(r.status)) return py::none();
  }
}

py::object teamnuevo(py::object self, py::object cual, py::object nuevo) {
  if (!py::isinstance<py::str>(cual)) throw py::type_error("teamnuevo: cual debe ser un texto");
  std::string tipo = cual.cast<std::string>();
  std::string camino = tipo.find('.') == std::string::npos ? tipo + ".add" : tipo;
  Intentos op(self, "teamnuevo");
  Cuerpo cuerpo = texto_json(nuevo);
  for (;;) {
    auto r = op.enviar(raiz(self) + "/" + camino, "POST", cuerpo);
    py::object respuesta = leer_json(self, r);
    if (r.status == 401) {
      if (!op.refresco_aceptado()) return py::none();
    } else if (r.status == 201) {
      return respuesta["data"]["id"];
    } else if (r.status == 400) {
      self.attr("estado") = false;
      poner_lasterror(self, texto_respuesta(r));
      return py::none();
    }
    if (!op.otra_vez(r.status)) return py::none();
  }
}

py::object teamupdate(py::object self, py::object cual, py::object cupdate) {
  Intentos op(self, "teamupdate");
  Cuerpo cuerpo = texto_json(cupdate);
  for (;;) {
    auto r = op.enviar(raiz(self) + "/" + ruta(cual, ".update"), "POST", cuerpo);
    if (r.status == 401) {
      if (!op.refresco_aceptado()) return py::none();
    } else if (r.status == 400) {
      self.attr("estado") = false;
      poner_lasterror(self, "Bad Request " + cuerpo.texto);
      return py::none();
    } else if (r.status == 204) {
      return py::none();
    }
    if (!op.otra_vez(r.status)) return py::none();
  }
}

// The tail shared by the operations whose answer is only a status: 401,
// 429, then the success status; anything else is tried again.
py::object hasta_estado(Intentos& op, long exito, const std::string& url, const Cuerpo& cuerpo) {
  for (;;) {
    auto r = op.enviar(url, "POST", cuerpo);
    if (r.status == 401) {
      if (!op.refresco_aceptado()) return py::none();
    } else if (r.status == exito) {
      return py::none();
    }
    if (!op.otra_vez(r.status)) return py::none();
  }
}

py::object teamlinkToCompany(py::object self, py::object cual, py::object values) {
  Intentos op(self, "teamlinkToCompany");
  Cuerpo cuerpo = cuerpo_tal_cual(values);
  return hasta_estado(op, 204, raiz(self) + "/" + ruta(cual, ".linkToCompany"), cuerpo);
}

py::object teaminvoicesbook(py::object self, py::object identi) {
  // The booking date is taken once: attempts after midnight keep it.
  py::object fecha = py::module_::import("time").attr("strftime")("%Y-%m-%d");
  Intentos op(self, "teaminvoicesbook");
  Cuerpo cuerpo = formulario(py::make_tuple(py::make_tuple("id", identi), py::make_tuple("on", fecha)));
  return hasta_estado(op, 204, raiz(self) + "/invoices.book", cuerpo);
}

py::object teampresudown(py::object self, py::object identi) {
  Intentos op(self, "teampresudown");
  Cuerpo cuerpo = formulario(py::make_tuple(py::make_tuple("id", identi), py::make_tuple("format", "pdf")));
  for (;;) {
    auto r = op.enviar(op.limites_crm().urlapi2 + "/quotations.download", "POST", cuerpo);
    if (r.status == 401) {
      if (!op.refresco_aceptado()) return py::none();
    } else if (r.status == 200) {
      return leer_json(self, r);
    }
    if (!op.otra_vez(r.status)) return py::none();
  }
}

template <typename F, typename... Extra>
void metodo(py::object cls, const char* nombre, F&& f, const char* doc, Extra&&... extra) {
  cls.attr(nombre) = py::cpp_function(std::forward<F>(f), py::name(nombre), py::is_method(cls),
                                      py::sibling(py::getattr(cls, nombre, py::none())), doc,
                                      std::forward<Extra>(extra)...);
}

}  // namespace

void bind_operaciones(py::object cls) {
  bind_conexion(cls);
  metodo(cls, "teamfiltro", teamfiltro, "Cuerpo de petición de lista que busca `que`.", py::arg("que"));
  metodo(cls, "teamlistalibre", teamlistalibre,
         "Definiciones de campos libres del contexto dado, de todas las páginas; None si falla el refresco.",
         py::arg("context") = "company");
  metodo(cls, "teaminfo", teaminfo, "Datos de un registro; None si no hay o falla.", py::arg("cual") = py::none(),
         py::arg("identi") = py::none());
  metodo(cls, "teamnuevo", teamnuevo, "Crea un registro y devuelve su id; None si falla.", py::arg("cual"),
         py::arg("nuevo"));
  metodo(cls, "teamupdate", teamupdate, "Actualiza un registro; siempre None.", py::arg("cual"), py::arg("cupdate"));
  metodo(cls, "teamuserme", teamuserme, "El usuario actual del CRM; None si falla el refresco.");
  metodo(cls, "teamlista", teamlista, "Una página de una lista; None si está vacía o falla.", py::arg("cual"),
         py::arg("filtro"));
  metodo(cls, "teamlinkToCompany", teamlinkToCompany, "Vincula un registro a una empresa; siempre None.",
         py::arg("cual"), py::arg("values"));
  metodo(cls, "teaminvoicesbook", teaminvoicesbook, "Contabiliza una factura con la fecha de hoy; siempre None.",
         py::arg("identi"));
  metodo(cls, "teampresudown", teampresudown, "Pide la descarga en PDF de un presupuesto; la respuesta entera.",
         py::arg("identi"));
}

}  // namespace crmgate
