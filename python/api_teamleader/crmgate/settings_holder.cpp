// The CRM link's settings holder, crmgate.conf, over config.ini.
#include <pybind11/stl.h>

#include <string>

#include "brenk/py/crm_settings.h"
#include "brenk/py/paths.h"
#include "brenk/py/settings_file.h"
#include "brenk/py/settings_holder.h"
#include "gate.h"

namespace py = pybind11;

namespace crmgate {

// Gathers what the gate needs to log in and call the CRM: credentials from config.ini, then
// service addresses from the CRM settings, merged into one dict, plus the token file's path.
void construct_conf(py::object self) {
  brenk::py::build_holder(self, "config.ini", {{"api", {{"client_id", ""}, {"client_secret", "", true}}}});
  py::dict cvariables = py::module_::import("mislibrerias.libbrenkconfig").attr("actualizar_variables")(self);
  // Replaces whatever actualizar_variables left under this key, so it must follow that call;
  // construct_gate ends the program if the result is empty.
  cvariables["client_secret"] =
      py::cast(brenk::py::read_secret_option(self.attr("configparser"), "config.ini", "api", "client_secret"));

  Conf& conf = self.cast<Conf&>();
  // Kept on the Conf object because construct_gate later reads its waits and connection settings
  // from here.
  conf.settings = brenk::py::load_crm_settings();
  std::string web = conf.settings.address("servidor_web");
  cvariables["authorization_base_url"] = web + "/oauth2/authorize";
  cvariables["token_url"] = web + "/oauth2/access_token";
  cvariables["urlapi"] = conf.settings.address("urlapi");
  cvariables["urlfinal"] = conf.settings.text("urlfinal");
  self.attr("cvariables") = cvariables;
  // Gates in one working directory share this file, so RefreshHold makes their refreshes take
  // turns.
  self.attr("ficherotoken") = brenk::py::platform_path("temp\\SQfuentes.db");
}

}  // namespace crmgate
