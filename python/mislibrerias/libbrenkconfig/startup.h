// Start-up services: resource paths, command-line parameters, silent mode.
// Each reads the host's sys.argv / sys._MEIPASS at call time.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>

namespace libbrenkconfig {

// Absolute, normalised path of `cdir` inside the bundle's extraction folder
// (sys._MEIPASS) or, outside a bundle, beside `module_file`.
std::string foldimg(const std::string& cdir, const pybind11::object& module_file);

// True when an argument after the program path is exactly "s" or "S";
// false on any failure.
bool defsilencio();

// Every element of sys.argv in lower case, when there is more than one;
// nothing otherwise.
std::optional<pybind11::list> argumentos();

}  // namespace libbrenkconfig
