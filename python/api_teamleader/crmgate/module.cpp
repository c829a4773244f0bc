// api_teamleader.crmgate: the CRM link (OAuth, token file, REST operations).
#include <pybind11/pybind11.h>

#include "archivo_token.h"
#include "brenk/tk_py.h"
#include "conexion.h"
#include "gate.h"
#include "operaciones.h"

namespace py = pybind11;
using namespace crmgate;

namespace {

// Replaces the class's __init__ by one that builds the C++ part, then runs
// `body`: the attributes must be set on a constructed instance.
template <typename Body>
void init_con_cuerpo(py::object cls, Body body) {
  py::object base = cls.attr("__init__");
  cls.attr("__init__") = py::cpp_function(
      [base, body](py::object self) {
        base(self);
        body(self);
      },
      py::name("__init__"), py::is_method(cls));
}

}  // namespace

PYBIND11_MODULE(crmgate, m) {
  m.doc() = "Enlace con el CRM: autorización OAuth, fichero de tokens y operaciones REST.";
  brenk::tkpy::install_console();  // toolkit messages through the host's sys.stdout
  nombre_modulo = py::str(m.attr("__name__"));

  bind_archivo_token(m);

  auto conf = py::class_<Conf>(m, "conf", py::dynamic_attr(), "Ajustes del enlace con el CRM (config.ini).")
                  .def(py::init<>());
  init_con_cuerpo(conf, construir_conf);

  auto gate = py::class_<Gate>(m, "crmgate", py::dynamic_attr(),
                               "Conexión con el CRM; construirla comprueba (o pide) la autorización.")
                  .def(py::init<>());
  init_con_cuerpo(gate, construir_gate);
  gate.def("controlador", &controlador, "Comprobación de sesión: deja un token aceptado por el CRM.")
      .def("crea", &crea, "Primera autorización a través del navegador.")
      .def("thread_webAPP", &thread_webAPP, py::arg("q"), "La aplicación web local de la autorización.")
      .def("crearrefresco", &crearrefresco, "Renueva los tokens con el token de refresco.");
  bind_operaciones(gate);

  bind_hijo(m);
}
