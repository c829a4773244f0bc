// Settings-holder merge and shared variables. Both work on any object that
// carries `ficheroini`, `configparser` (a configparser.ConfigParser) and
// `modelo` (a list of {section: {option: default}} maps).
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>

namespace libbrenkconfig {

// Adds every missing section and option of the model, rewrites the file
// whole in `enc` (UTF-8 when none) and tells whether an option was added.
bool manejoini(pybind11::object self, std::optional<std::string> enc);

// A new dict: option name -> its text in the holder's parser, or None.
pybind11::dict actualizar_variables(pybind11::object self);

}  // namespace libbrenkconfig
