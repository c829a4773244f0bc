// The CRM REST operations of crmgate (teamfiltro ... teampresudown).
//
// They work on the object only through its Python attributes: `codigotoken`
// (read at every attempt), `estado`, `lasterror`, `variable.cvariables
// ["urlapi"]` and `crearrefresco()`, and send every request through the
// object's connection (connection.h). Failures the CRM reports end in none
// and a `lasterror` text, never holding a credential (credentials.h); a
// request that cannot be sent or answered, an answer that is not the JSON
// expected, or arguments that cannot be sent raise to the caller.
//
// Answers are read with the host's json module and JSON bodies written with
// it, so results are the exact Python values, in the CRM's key order, and
// bodies are the text the host's json.dumps writes.
#pragma once

#include <pybind11/pybind11.h>

namespace crmgate {

// Defines the ten operations (and the connection's hidden class) on `cls`,
// the crmgate class, as ordinary methods: arguments by position or name.
void bind_operations(pybind11::object cls);

}  // namespace crmgate
