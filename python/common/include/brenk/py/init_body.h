// Constructors that set instance attributes: a bound class whose
// constructor fills the instance's own dict (a settings holder's
// ficheroini, configparser, ...) needs its C++ part built first, and the
// attributes set by code that sees the Python instance.
//
// Needs the GIL.
#pragma once

#include <pybind11/pybind11.h>

#include <utility>

namespace brenk::py {

// Replaces the class's __init__ (its C++ part's default constructor, bound
// with py::init<>()) by one that takes `Args` (named by `extra`, py::arg),
// builds the C++ part and then runs body(self, args...). The attributes that
// the body sets land in the instance's own dict in the order it sets them;
// errors of the body reach the caller of the constructor.
//
// The new __init__ is a plain method, as a Python subclass's __init__ that
// calls its base's is: pybind11 takes a function named "__init__" for a
// constructor of its own, of a kind it has deprecated, so this one is named
// "construct".
template <typename... Args, typename Body, typename... Extra>
void init_with_body(pybind11::object cls, Body body, const Extra&... extra) {
  pybind11::object build = cls.attr("__init__");
  cls.attr("__init__") = pybind11::cpp_function(
      [build, body = std::move(body)](pybind11::object self, Args... args) {
        build(self);
        body(std::move(self), std::move(args)...);
      },
      pybind11::name("construct"), pybind11::is_method(cls), extra...);
}

}  // namespace brenk::py
