// The first authorisation's two sides: crea's wait in the main process, and
// the local authorisation web app that its child process serves. They share
// nothing but the token file (token_file.h).
//
// Needs the GIL.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace crmgate {

// Serves the local authorisation web app on 127.0.0.1:5000 until the process
// ends; returns at once, after a line on standard error, when the port
// cannot be had.
void serve_authorisation(const std::string& ficherotoken, const std::string& urlfinal);

// Defines the picklable child entry (its __call__ is the child's whole work).
void bind_authorisation_child(pybind11::module_& m);

}  // namespace crmgate
