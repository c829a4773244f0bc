// The CRM link's settings holder, crmgate.conf, over config.ini.
#include <pybind11/stl.h>

#include <string>

#include "brenk/py/crm_settings.h"
#include "brenk/py/paths.h"
#include "brenk/py/settings_file.h"
#include "gate.h"

namespace py = pybind11;

namespace crmgate {

void construct_conf(py::object self) {
  self.attr("ficheroini") = "config.ini";
  py::object parser = py::module_::import("configparser").attr("ConfigParser")();
  brenk::py::read_settings(parser, "config.ini");
  self.attr("configparser") = parser;
  py::dict opciones;
  opciones["client_id"] = "";
  opciones["client_secret"] = "";
  py::dict seccion;
  seccion["api"] = opciones;
  py::list modelo;
  modelo.append(seccion);
  self.attr("modelo") = modelo;

  // The secret reaches the file protected, whoever wrote it there in clear.
  if (parser.attr("has_section")("api").cast<bool>())
    brenk::py::protect_secret_option(parser, "config.ini", "api", "client_secret");
  py::module_ lib = py::module_::import("mislibrerias.libbrenkconfig");
  self.attr("lnuevo") = lib.attr("manejoini")(self);
  py::dict cvariables = lib.attr("actualizar_variables")(self);
  cvariables["client_secret"] = py::cast(brenk::py::read_secret_option(parser, "config.ini", "api", "client_secret"));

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
