// Start-up services: command-line parameters and silent mode (resource
// paths are brenk::py::foldimg). Each reads the host's sys.argv at call time.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>

namespace libbrenkconfig {

// True when an argument after the program path is exactly "s" or "S";
// false on any failure.
bool defsilencio();

// Every element of sys.argv in lower case, when there is more than one;
// nothing otherwise.
std::optional<pybind11::list> argumentos();

}  // namespace libbrenkconfig
