// The application's self-update over FTP: records the running version in
// "version.ver", ends a program already running twice, asks the update
// server for a newer version folder, downloads its executable into "bak",
// checks its size and signature, swaps it with the running one and asks for
// a restart. It reports through tray balloons, the splash bar (splash.h) and
// pop-ups; a damaged ajustes.ini or version.ver reaches the caller as its
// Python error, and the program's ends are SystemExit.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace libbrenkconfig {

// update(cual, nversion): `cual` is the application's name (its executable
// and its folder on the server), `nversion` its running version (none:
// "1.0"). Returns when no update is due or the server is out of reach.
void update(const std::string& cual, pybind11::object nversion);

}  // namespace libbrenkconfig
