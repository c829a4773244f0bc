// The CRM connection of one crmgate object: every request of the object (the
// session probe, the refresh, the REST operations) goes through send().
//
// Each object keeps one brenk::http::Client in a hidden attribute, so the
// requests of its life reuse one kept-alive connection (one TLS handshake
// for page after page and call after call). The limits of the crmgate
// section of ajustes.ini (crm_limits.h) are read once per object, when the
// connection is made. A copy of the object made in a forked or spawned
// process starts a connection of its own.
//
// Needs the GIL; send() releases it while the request is under way.
// Requests of one object from several threads are sent one at a time.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "brenk/http.h"
#include "brenk/py/system_settings.h"
#include "crm_limits.h"

namespace crmgate {

// Defines the hidden attribute's class inside `scope` (the crmgate class);
// once, at module initialisation, before any request.
void bind_connection(pybind11::handle scope);

// Makes the object's connection with limits from settings already loaded
// (the constructor's); otherwise the first request loads them itself.
void make_connection(pybind11::handle self, const brenk::py::SystemSettings& settings);

// The object's limits (making its connection if it has none yet).
const Limits& limits_of(pybind11::handle self);

// Sends one request on the object's connection with the configured time-outs
// and cap on the answer (those of `req` are replaced). A request that cannot
// be sent or answered raises ConnectionError with libcurl's text (when a
// time-out ran out, one that is a TimeoutError too; past the cap, one that
// names the setting); no attribute of the object changes then.
brenk::http::Response send(pybind11::handle self, brenk::http::Request req);

// The answer's body read with the host's json module. A body that is not
// JSON raises the host's JSONDecodeError, its document filtered of the
// object's credentials (credentials.h).
pybind11::object read_json(pybind11::handle self, const brenk::http::Response& response);

// The header map (`codigotoken`) as request headers, in its own order.
// Names and values must be texts (or bytes); one holding a line break or a
// NUL raises ValueError naming the header, never showing its value.
brenk::http::Headers request_headers(pybind11::handle codigotoken);

}  // namespace crmgate
