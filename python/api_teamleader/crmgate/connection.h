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
#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>

#include "brenk/http.h"
#include "brenk/py/system_settings.h"
#include "crm_limits.h"

namespace crmgate {

// The hidden attribute's value: the client, its limits and the process that
// made it. Python sees an opaque object that copies and pickles as a fresh
// connection, its limits read anew.
class CrmConnection {
 public:
  explicit CrmConnection(Limits limits) : limits_(std::move(limits)) {}
  const Limits& limits() const { return limits_; }

  // Called without the GIL.
  brenk::http::Response send(const brenk::http::Request& req);

  // Pickling keeps nothing of the connection.
  static pybind11::tuple state(const CrmConnection&) { return pybind11::make_tuple(); }
  static std::unique_ptr<CrmConnection> from_state(const pybind11::tuple&);

 private:
  Limits limits_;
  std::mutex mutex_;
  std::unique_ptr<brenk::http::Client> client_;
  pid_t pid_ = 0;
};

// Makes the error that a request which ran out of time raises: a
// TimeoutError and, like every request that got no answer, a
// ConnectionError, so callers that catch connection failures catch it too.
// Once, at module initialisation, before any request.
void make_timeout_error(const std::string& qualified_name);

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
