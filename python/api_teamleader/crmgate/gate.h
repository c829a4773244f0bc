// The CRM connection object and its settings holder: the C++ parts behind
// crmgate.crmgate and crmgate.conf. Their Python attributes (variable,
// estado, resfresh_token, codigotoken, lasterror; ficheroini, configparser,
// modelo, lnuevo, cvariables, ficherotoken) live in the instances' own
// dicts, so callers read and set them like any Python attribute and
// `lasterror` is absent until the first failure.
//
// Needs the GIL.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "brenk/py/system_settings.h"

namespace crmgate {

// What `conf` keeps of ajustes.ini besides its attributes.
struct Conf {
  brenk::py::SystemSettings ajustes;
};

// The session check's and the first authorisation's limits.
struct Esperas {
  double espera_autorizacion = 900;   // s of waiting for the token file
  double pausa_lectura = 1;           // s after finding the file, and after a failed read
  double pausa_refresco = 1;          // s before reading a refresh answer
  double pausa_429_sesion = 10;       // s after a 429 to the probe or the refresh
  long intentos_sesion = 5;           // passes with an unexpected status in a row before giving up
  double pausa_reintento_sesion = 0.5;  // first pause between such passes; doubles
  double tiempo_sesion = 300;         // s for the whole session check, the authorisation aside
};

struct Gate {
  Esperas esperas;
};

Esperas leer_esperas(const brenk::py::SystemSettings& a);

// conf's constructor body: the holder's attributes in the specified order.
void construir_conf(pybind11::object self);
// crmgate's constructor body.
void construir_gate(pybind11::object self);

void controlador(pybind11::object self);
void crea(pybind11::object self);
void thread_webAPP(pybind11::object self, pybind11::object q);
void crearrefresco(pybind11::object self);

// Serves the local authorisation web app until the process ends.
void servir_autorizacion(const std::string& ficherotoken, const std::string& urlfinal);
// Defines the picklable child entry (its __call__ is the child's whole work).
void bind_hijo(pybind11::module_& m);

// The module's import name, for what the child process imports.
extern std::string module_name;

// time.sleep, so the wait releases the GIL and a Ctrl-C interrupts it.
void dormir(double segundos);

// A Python value as text; "" for None.
inline std::string texto(pybind11::handle v) { return v.is_none() ? std::string() : std::string(pybind11::str(v)); }

// Whether a file (not a folder) stands at that path.
inline bool existe_fichero(const std::string& ruta) {
  return pybind11::module_::import("os").attr("path").attr("isfile")(ruta).cast<bool>();
}

}  // namespace crmgate
