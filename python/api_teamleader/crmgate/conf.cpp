#include <pybind11/stl.h>

#include <string>

#include "ajustes_crm.h"
#include "brenk/py/host.h"
#include "gate.h"

namespace py = pybind11;

namespace crmgate {

Esperas leer_esperas(const brenk::py::Ajustes& a) {
  Esperas e;
  e.espera_autorizacion = a.number("espera_autorizacion", e.espera_autorizacion);
  e.pausa_lectura = a.number("pausa_lectura", e.pausa_lectura);
  e.pausa_refresco = a.number("pausa_refresco", e.pausa_refresco);
  e.pausa_429_sesion = a.number("pausa_429_sesion", e.pausa_429_sesion);
  e.intentos_sesion = std::max(1L, static_cast<long>(a.number("intentos_sesion", 5)));
  e.pausa_reintento_sesion = a.number("pausa_reintento_sesion", e.pausa_reintento_sesion);
  return e;
}

void dormir(double segundos) {
  if (segundos > 0) py::module_::import("time").attr("sleep")(segundos);
}

void construir_conf(py::object self) {
  self.attr("ficheroini") = "config.ini";
  py::object parser = py::module_::import("configparser").attr("ConfigParser")();
  parser.attr("read")("config.ini", py::arg("encoding") = "utf-8");
  self.attr("configparser") = parser;
  py::dict opciones;
  opciones["client_id"] = "";
  opciones["client_secret"] = "";
  py::dict seccion;
  seccion["api"] = opciones;
  py::list modelo;
  modelo.append(seccion);
  self.attr("modelo") = modelo;

  py::module_ lib = py::module_::import("mislibrerias.libbrenkconfig");
  self.attr("lnuevo") = lib.attr("manejoini")(self);
  py::dict cvariables = lib.attr("actualizar_variables")(self);
  py::object secreto = cvariables["client_secret"];
  if (py::isinstance<py::str>(secreto))
    cvariables["client_secret"] =
        brenk::py::reveal_secret(secreto.cast<std::string>(), "client_secret de config.ini");

  Conf& conf = self.cast<Conf&>();
  conf.ajustes = brenk::py::Ajustes::load(kSeccionAjustes, modelo_ajustes());
  std::string web = conf.ajustes.address("servidor_web");
  cvariables["authorization_base_url"] = web + "/oauth2/authorize";
  cvariables["token_url"] = web + "/oauth2/access_token";
  cvariables["urlapi"] = conf.ajustes.address("urlapi");
  cvariables["urlfinal"] = conf.ajustes.text("urlfinal");
  self.attr("cvariables") = cvariables;
  self.attr("ficherotoken") = brenk::py::platform_path("temp\\SQfuentes.db");
}

}  // namespace crmgate
