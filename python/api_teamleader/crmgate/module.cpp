// api_teamleader.crmgate: the CRM link (OAuth, token file, REST operations).
#include <pybind11/pybind11.h>

#include "authorisation.h"
#include "brenk/py/init_body.h"
#include "brenk/tk_py.h"
#include "connection.h"
#include "gate.h"
#include "operations.h"
#include "token_file.h"

namespace py = pybind11;
using namespace crmgate;

PYBIND11_MODULE(crmgate, m) {
  m.doc() = "The CRM link: OAuth authorisation, the token file and the REST operations.";
  module_name = brenk::tkpy::start_module(m);

  bind_token_file(m);

  auto conf = py::class_<Conf>(m, "conf", py::dynamic_attr(), "The CRM link's settings holder (config.ini).")
                  .def(py::init<>());
  brenk::py::init_with_body(conf, construct_conf);

  auto gate = py::class_<Gate>(m, "crmgate", py::dynamic_attr(),
                               "The CRM connection; constructing it checks (or asks for) the authorisation.")
                  .def(py::init<>());
  brenk::py::init_with_body(gate, construct_gate);
  gate.def("controlador", &controlador, "The session check: leaves a token the CRM accepts.")
      .def("crea", &crea, "The first authorisation, through the browser.")
      .def("thread_webAPP", &thread_webAPP, py::arg("q"), "The local authorisation web app.")
      .def("crearrefresco", &crearrefresco, "Renews the tokens with the refresh token.");
  bind_operations(gate);

  bind_authorisation_child(m);
}
