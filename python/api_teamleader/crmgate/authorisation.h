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

// The child process's whole work: what the child needs of the parent's
// object, picklable so that a fresh interpreter ("spawn") can receive it.
struct AuthorisationChild {
  std::string ficherotoken;
  std::string urlfinal;
  long parent = 0;  // the parent's process id

  // Serves the web app for as long as the parent lives.
  void operator()(pybind11::object q) const;

  static pybind11::tuple state(const AuthorisationChild& c);
  static AuthorisationChild from_state(const pybind11::tuple& t);
};

}  // namespace crmgate
