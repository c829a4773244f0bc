// The main configuration window (conf.inicioconfig): CRM credentials,
// interface language, auto-close time, phone-app switch, free-field mapping
// and the help pages.
//
// Each call prepares the lists the window and the mapping window work on
// (the CRM's company custom fields through `apiteam`, the sample company
// record, the stored mappings still valid), runs the first-run guidance
// while `lnuevo` is true, then shows the window until "Cerrar", the title
// bar or a successful "Ok", which writes config.ini and refreshes
// cvariables. A flag button installs its language and builds the window
// again.
//
// Needs the GIL (released while the window waits). Errors of the CRM call,
// of the sample lookup and of writing config.ini reach the caller.
#pragma once

#include <pybind11/pybind11.h>

namespace conf {

void inicioconfig(pybind11::object self);

}  // namespace conf
