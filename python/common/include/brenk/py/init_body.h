// Constructors that set instance attributes: a bound class whose
// constructor fills the instance's own dict (a settings holder's
// ficheroini, configparser, ...) needs its C++ part built first.
//
// Needs the GIL.
#pragma once

#include <pybind11/pybind11.h>

#include <utility>

namespace brenk::py {

// Replaces the class's __init__ (the C++ default constructor bound with
// py::init<>()) by one that builds the C++ part and then runs body(self).
// Errors of `body` reach the caller of the constructor.
template <typename Body>
void init_with_body(pybind11::object cls, Body body) {
  pybind11::object base = cls.attr("__init__");
  cls.attr("__init__") = pybind11::cpp_function(
      [base, body = std::move(body)](pybind11::object self) {
        base(self);
        body(self);
      },
      pybind11::name("__init__"), pybind11::is_method(cls));
}

}  // namespace brenk::py
