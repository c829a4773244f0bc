// api_teamleader.crmgate: the CRM link (OAuth, token file, REST operations).
#include <pybind11/pybind11.h>

#include "archivo_token.h"
#include "brenk/py/init_body.h"
#include "brenk/tk_py.h"
#include "conexion.h"
#include "gate.h"
#include "operaciones.h"

namespace py = pybind11;
using namespace crmgate;

PYBIND11_MODULE(crmgate, m) {
  m.doc() = "Enlace con el CRM: autorización OAuth, fichero de tokens y operaciones REST.";
  module_name = brenk::tkpy::start_module(m);

  bind_archivo_token(m);

  auto conf = py::class_<Conf>(m, "conf", py::dynamic_attr(), "SystemSettings del enlace con el CRM (config.ini).")
                  .def(py::init<>());
  brenk::py::init_with_body(conf, construir_conf);

  auto gate = py::class_<Gate>(m, "crmgate", py::dynamic_attr(),
                               "Conexión con el CRM; construirla comprueba (o pide) la autorización.")
                  .def(py::init<>());
  brenk::py::init_with_body(gate, construir_gate);
  gate.def("controlador", &controlador, "Comprobación de sesión: deja un token aceptado por el CRM.")
      .def("crea", &crea, "Primera autorización a través del navegador.")
      .def("thread_webAPP", &thread_webAPP, py::arg("q"), "La aplicación web local de la autorización.")
      .def("crearrefresco", &crearrefresco, "Renueva los tokens con el token de refresco.");
  bind_operaciones(gate);

  bind_hijo(m);
}
