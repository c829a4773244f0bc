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

// The ten methods; `self` is the crmgate object.
pybind11::object teamfiltro(pybind11::object self, pybind11::object que);
pybind11::object teamlistalibre(pybind11::object self, pybind11::object context);
pybind11::object teaminfo(pybind11::object self, pybind11::object cual, pybind11::object identi);
pybind11::object teamnuevo(pybind11::object self, pybind11::object cual, pybind11::object nuevo);
pybind11::object teamupdate(pybind11::object self, pybind11::object cual, pybind11::object cupdate);
pybind11::object teamuserme(pybind11::object self);
pybind11::object teamlista(pybind11::object self, pybind11::object cual, pybind11::object filtro);
pybind11::object teamlinkToCompany(pybind11::object self, pybind11::object cual, pybind11::object values);
pybind11::object teaminvoicesbook(pybind11::object self, pybind11::object identi);
pybind11::object teampresudown(pybind11::object self, pybind11::object identi);

}  // namespace crmgate
