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
#include "crm_limits.h"

namespace crmgate {

// What `conf` keeps of ajustes.ini besides its attributes.
struct Conf {
  brenk::py::SystemSettings settings;
};

// What `crmgate` keeps besides its attributes.
struct Gate {
  Waits waits;
};

// conf's constructor body: sets ficheroini, configparser, modelo, lnuevo,
// cvariables and ficherotoken, in that order, the order vars() shows them.
void construct_conf(pybind11::object self);
// crmgate's constructor body.
void construct_gate(pybind11::object self);

void controlador(pybind11::object self);
void crea(pybind11::object self);
void thread_webAPP(pybind11::object self, pybind11::object q);
void crearrefresco(pybind11::object self);

// The module's import name, for what the child process imports.
extern std::string module_name;

// time.sleep, so the wait releases the GIL and a Ctrl-C interrupts it.
inline void wait_seconds(double seconds) {
  if (seconds > 0) pybind11::module_::import("time").attr("sleep")(seconds);
}

// A Python value as text; "" for None.
inline std::string text_of(pybind11::handle v) {
  return v.is_none() ? std::string() : std::string(pybind11::str(v));
}

// Whether a file (not a folder) stands at that path.
inline bool file_exists(const std::string& path) {
  return pybind11::module_::import("os").attr("path").attr("isfile")(path).cast<bool>();
}

}  // namespace crmgate
