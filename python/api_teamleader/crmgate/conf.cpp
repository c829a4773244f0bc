/*
 * Reads the session waits from loaded settings and fills the Python settings object of the CRM
 * link. construir_conf has config.ini read into the object first, then completes the variables
 * dict with the client secret and the CRM addresses, and only then stores that dict on the object.
 * dormir pauses through Python's own sleep.
 */
#include <pybind11/stl.h>

#include <string>

#include "brenk/py/crm_settings.h"
#include "brenk/py/paths.h"
#include "brenk/py/settings_file.h"
#include "brenk/py/settings_holder.h"
#include "gate.h"

namespace py = pybind11;

namespace crmgate {

// Each field's initial value is passed as its own default, so a default is changed in the struct,
// not here. The largest bound, 7 * 86400, is seven days (604800 s).
Esperas leer_esperas(const brenk::py::SystemSettings& a) {
  Esperas e;
  e.espera_autorizacion = a.number("espera_autorizacion", e.espera_autorizacion, 1, 7 * 86400);
  e.pausa_lectura = a.number("pausa_lectura", e.pausa_lectura, 0, 60);
  e.pausa_refresco = a.number("pausa_refresco", e.pausa_refresco, 0, 60);
  e.pausa_429_sesion = a.number("pausa_429_sesion", e.pausa_429_sesion, 0, 3600);
  e.intentos_sesion = a.integer("intentos_sesion", e.intentos_sesion, 1, 1000);
  e.pausa_reintento_sesion = a.number("pausa_reintento_sesion", e.pausa_reintento_sesion, 0, 600);
  e.tiempo_sesion = a.number("tiempo_sesion", e.tiempo_sesion, 0.01, 7 * 86400);
  return e;
}

void dormir(double segundos) {
  if (segundos > 0) py::module_::import("time").attr("sleep")(segundos);
}

void construir_conf(py::object self) {
  brenk::py::build_holder(self, "config.ini", {{"api", {{"client_id", ""}, {"client_secret", "", true}}}});
  py::dict cvariables = py::module_::import("mislibrerias.libbrenkconfig").attr("actualizar_variables")(self);
  // Reads the object's configparser attribute, so it has to follow the calls that prepare the
  // object.
  cvariables["client_secret"] =
      py::cast(brenk::py::read_secret_option(self.attr("configparser"), "config.ini", "api", "client_secret"));

  Conf& conf = self.cast<Conf&>();
  conf.ajustes = brenk::py::load_crm_settings();
  std::string web = conf.ajustes.address("servidor_web");
  cvariables["authorization_base_url"] = web + "/oauth2/authorize";
  cvariables["token_url"] = web + "/oauth2/access_token";
  cvariables["urlapi"] = conf.ajustes.address("urlapi");
  cvariables["urlfinal"] = conf.ajustes.text("urlfinal");
  self.attr("cvariables") = cvariables;
  self.attr("ficherotoken") = brenk::py::platform_path("temp\\SQfuentes.db");
}

}  // namespace crmgate
