// The bodies of the CRM operations' requests: the text sent and its
// content type. Each is made once per call, before the first attempt, and
// sent unchanged at every attempt. A value that cannot be sent as asked
// raises the host's error (TypeError, ValueError) before anything is sent.
//
// Needs the GIL.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace crmgate {

struct Body {
  std::string text;
  const char* type = nullptr;  // Content-Type; none for a raw body or no body
};

// A map as a JSON body, written by the host's json.dumps and sent as
// application/json. NaN and infinities are not JSON: such a value fails
// here rather than at the CRM.
Body json_body(pybind11::handle value);

// A ready JSON text, written with the host's default options (", ", ": ",
// non-ASCII escaped) and sent as the raw body.
Body json_text(pybind11::handle value);

// Form fields, URL-encoded, from a map or a sequence of pairs: a value that
// is a list gives one field per item, a none value gives no field, any
// other value is written as its text.
Body form_body(pybind11::handle fields);

// teamlinkToCompany's `values` as given: a text or bytes as the raw body,
// a map or pairs as form fields, none as no body.
Body values_as_given(pybind11::handle values);

}  // namespace crmgate
