// One filter for every text of the CRM link that reaches a caller or a
// person: `lasterror`, console lines and the texts of errors. A CRM that
// echoes a request (its Authorization header, a refresh body) puts the
// object's credentials in its answer; none of them leaves through here.
//
// The credentials are the object's own at the moment of the call: the
// values of `codigotoken`, `resfresh_token` and the client secret of
// `variable.cvariables`. Each is hidden in the clear, JSON-escaped (also
// with "/" escaped) and percent-encoded forms; one shorter than four
// characters is no secret worth the name and is left alone, so that a
// stray letter does not blank every text.
//
// Needs the GIL.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace crmgate {

// The text with every credential of `self` replaced by "[oculto]".
std::string without_credentials(pybind11::handle self, std::string text);

// A value for a caller: a text filtered; any other value as it is unless
// its text or JSON form shows a credential, and then its filtered text.
pybind11::object without_credentials(pybind11::handle self, pybind11::handle value);

// Sets `lasterror` to the filtered value.
void set_lasterror(pybind11::handle self, pybind11::handle value);
void set_lasterror(pybind11::handle self, const std::string& text);

}  // namespace crmgate
