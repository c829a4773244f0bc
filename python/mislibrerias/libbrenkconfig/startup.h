// Start-up services: command-line parameters and silent mode (resource
// paths are brenk::py::foldimg). Each reads the host's sys.argv at call time.
#pragma once

#include <pybind11/pybind11.h>

#include <utility>

namespace libbrenkconfig {

// True when an argument after the program path is exactly "s" or "S";
// false on any failure.
bool defsilencio();

// The parameters object (class parametros): `activo` always,
// `listaparametro` only when there are arguments; reading it otherwise
// fails like a missing attribute.
struct Parametros {
  pybind11::object activo = pybind11::bool_(false);
  pybind11::object listaparametro;  // null handle: absent

  pybind11::object get_listaparametro() const;
  void set_listaparametro(pybind11::object value) { listaparametro = std::move(value); }
};

// The parameters captured now: with an argument after the program path,
// `activo` true and `listaparametro` every element of sys.argv in lower
// case, the program path first.
Parametros read_parametros();

}  // namespace libbrenkconfig
